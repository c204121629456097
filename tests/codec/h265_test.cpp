/*
 * Checks the H.265 header parser against ffmpeg's results for freshly encoded clips, against
 * parameter sets assembled field by field, and against broken input. Sps::unit joins the varied
 * fields to the fixed ones, collect feeds finished units into one initData, and metaOf reads back
 * what that learned. The frame rate stands near the end of a set, so it comes out right only if
 * everything before it was walked with the right widths.
 */
#include "bitstreams.h"
#include "codec/h265.h"

#include <gmock/gmock.h>

using namespace Testing;
using testing::HasSubstr;

namespace {

const std::string kX265 = "-c:v libx265 -preset ultrafast ";

/// The fields of an SPS that the tests vary.
struct Sps {
  std::string profile = "00 0 5=1 32=0x60000000 48=0x900000000000 8=93";
  // Chroma format, width, height, then a cropping window. In 4:2:0 the bottom offset of 4 counts
  // pairs of rows, so the height is 1088 - 4 * 2 = 1080.
  std::string picture = "e1 e1920 e1088 1 e0 e0 e0 e4";
  std::string tools = "0 00 0";
  std::string references = "e0 0";
  std::string vuiEnd = "0 0 0";

  // The e4 in the fixed part after the picture makes picture order counts 4 + 4 = 8 bits wide, and
  // the long-term references in the tests must use that width. 1001 and 60000 are the tick length
  // and time scale, giving 59.94 frames per second.
  std::string unit() const {
    return nalOf("16=0x4201 0000 000 1 " + profile + " e0 " + picture + " e0 e0 e4 1 e1 e1 e1 e0 e0 e0 e0 e0 e0 " +
                 tools + " " + references + " 00 1 0000 000 0 1 32=1001 32=60000 " + vuiEnd + " 0 1");
  }
};

h265::initData collect(const std::vector<std::string> &units) {
  h265::initData init;
  for (const std::string &unit : units) init.addUnit(unit);
  return init;
}

h265::metaInfo metaOf(const Sps &sps) { return collect({sps.unit()}).getMeta(); }

} // namespace

TEST(H265, CharacteristicsAndRecordAgreeWithFfmpeg) {
  const std::pair<const char *, const char *> cases[] = {
      {"-x265-params log-level=none", "Main"},
      {"-pix_fmt yuv420p10le -x265-params log-level=none:hrd=1:vbv-maxrate=500:vbv-bufsize=500:scaling-list=default",
       "Main 10"},
      {"-pix_fmt yuv422p -x265-params log-level=none:temporal-layers=1", "Rext"}};
  for (const auto &[options, profile] : cases) {
    SCOPED_TRACE(options);
    const Encoded clip(kX265 + "-f mp4 " + options);
    const std::string file = clip.bytes();
    // The string runs on to the end of the file, so the parser has to stop by the record's own
    // counts.
    const std::string theirs = file.substr(file.find("hvcC") + 4);
    const h265::initData init(theirs);
    ASSERT_TRUE(init.haveRequired());
    const h265::metaInfo meta = init.getMeta();
    EXPECT_EQ(meta.width, 322u);
    EXPECT_EQ(meta.height, 182u);
    EXPECT_DOUBLE_EQ(meta.fps, clip.frameRate());
    // The stream stores thirty times the level, so 93 stands for 3.1.
    EXPECT_EQ(std::stod(meta.level()), std::stod(clip.probe("level")) / 30);
    EXPECT_EQ(clip.probe("profile"), profile);
    EXPECT_STREQ(meta.profile(), profile == std::string("Rext") ? "Unknown" : profile);
    EXPECT_STREQ(meta.tier(), "Main");

    // ffmpeg writes the reserved bits of the segmentation field even when nothing has set it.
    const std::string ours = init.generateHVCC();
    // Byte 13 holds those reserved bits and is left out; byte 14, the low part of the same field,
    // is still compared.
    EXPECT_EQ(toHex(ours.substr(0, 13) + ours.substr(14, 8)), toHex(theirs.substr(0, 13) + theirs.substr(14, 8)));
    EXPECT_EQ(h265::initData(ours).getPPS(), init.getPPS());
  }
}

TEST(H265, ListingsAgreeWithFfmpegsTrace) {
  // 7:5 is not in the standard's table of aspect ratios, so the set has to spell it out as two
  // numbers.
  const Encoded clip(kX265 + "-x265-params log-level=none:temporal-layers=1 -vf setsar=7/5 -f hevc");
  const h265::initData init = collect(splitAnnexB(clip.bytes()));
  const auto trace = clip.tracedHeaders();
  EXPECT_GT(compareWithTrace(h265::vpsUnit(*init.getVPS().begin()).toPrettyString(), trace), 20u);
  const std::string sps = h265::spsUnit(*init.getSPS().begin()).toPrettyString(2);
  EXPECT_GT(compareWithTrace(sps, trace), 40u);
  EXPECT_THAT(sps, HasSubstr("\n  profile_tier_level(): \n   general_profile_space: 0\n"));
  EXPECT_THAT(sps, HasSubstr("general_profile_compatibility_flags: 0x60000000\n"));
}

TEST(H265, TheFrameRateIsFoundBehindEveryOptionalStructure) {
  // Twenty lists in all: 6 for each of the three smaller sizes and 2 for the largest. The first
  // has 16 coefficients, the next 18 are predicted, and the last has a DC value before its 64
  // coefficients.
  std::string scalingLists = "1";
  for (int i = 0; i < 16; ++i) scalingLists += " s1";
  for (int i = 0; i < 18; ++i) scalingLists += " 0 e0";
  scalingLists += " 1 s5";
  for (int i = 0; i < 64; ++i) scalingLists += " s-1";
  // In the third case the first reference set lists 2 + 1 = 3 pictures, so the second, predicted
  // from it, has four groups of flags: 1, 00, 01 and 1. A group has a second bit only when its
  // first is 0.
  const Sps cases[] = {
      {.tools = "11 " + scalingLists + " 00 0"},
      {.tools = "0 00 1 8=0x77 e1 e2 0"},
      {.references = "e3 e2 e1 e0 1 e1 1 e0 0   1 0 e0 1 00 01 1   1 1 e1 1 1 1 00  0"},
      {.references = "e0 1 e2 8=3 1 8=200 0"},
  };
  for (const Sps &sps : cases) {
    EXPECT_DOUBLE_EQ(metaOf(sps).fps, 60000 / 1001.0) << sps.tools << sps.references;
    EXPECT_THAT(h265::spsUnit(sps.unit()).toPrettyString(), HasSubstr("vui_parameters_present_flag: 1\n"));
  }
}

TEST(H265, CorruptValuesEndTheWalk) {
  EXPECT_EQ(metaOf({}).height, 1080u);
  // 4:2:2 keeps every chroma row, so here the same offset removes only 4 rows.
  EXPECT_EQ(metaOf({.picture = "e2 e1920 e1088 1 e0 e0 e0 e4"}).height, 1084u);
  // The window would cut (500 + 500) * 2 = 2000 of 1088 rows; the height must become 0 and not
  // wrap around.
  EXPECT_EQ(metaOf({.picture = "e1 e1920 e1088 1 e0 e0 e500 e500"}).height, 0u);
  // Each count needs more than 32 bits. The size read before it survives, while the frame rate
  // behind it stays 0.
  for (const char *references : {"e4000000000", "e1 e4000000000 e0", "e0 1 e4000000000"}) {
    const h265::metaInfo meta = metaOf({.references = references});
    EXPECT_EQ(meta.width, 1920u);
    EXPECT_EQ(meta.fps, 0);
  }
  EXPECT_EQ(collect({fromHex("4201")}).getMeta().width, 0u);
}

TEST(H265, TheRecordCoversEverySet) {
  const std::string hrd = "0 1 10 0 8=0 15=0 1 e0 e1 e7 e7 0 e9 e9 1 ";
  const Sps highTier{.profile = "00 1 5=2 32=0x20000000 48=0xb00000000000 8=90",
                     .vuiEnd = hrd + "1 000 e7 e0 e0 e0 e0"};
  const Sps mainTier{.vuiEnd = "0 0 1 000 e9 e0 e0 e0 e0"};
  const h265::initData init =
      collect({highTier.unit(), mainTier.unit(), mainTier.unit(), fromHex("4e0105"), fromHex("44")});
  EXPECT_FALSE(init.haveRequired());
  const std::string record = init.generateHVCC();
  // Both sets shape the record: 22 is high tier with the larger profile, 2; the compatibility and
  // constraint flags are those common to both; 5a is level 90 of the high tier set, despite the
  // other's 93; and f007 carries the smaller segmentation value. The repeated set counts once,
  // hence 210002.
  EXPECT_EQ(record.substr(0, 29), fromHex("01 22 20000000 900000000000 5a f007 fc fd f8 f8 0000 0f 03 200000 210002"));
  EXPECT_LT(record.find(mainTier.unit()), record.find(highTier.unit()));
}

TEST(H265, RandomAccessPicturesAreKeyframes) {
  for (uint8_t type = 0; type < 64; ++type) {
    // The type sits in bits 1 to 6 of the first byte, so type 19 gives 0x26.
    const char header[] = {static_cast<char>(type << 1), 1};
    const std::string name = h265::typeToStr(type);
    EXPECT_EQ(h265::isKeyframe(header, 2),
              name.starts_with("BLA") || name.starts_with("IDR") || name.starts_with("CRA"))
        << name;
  }
  EXPECT_FALSE(h265::isKeyframe(nullptr, 0));
}
