/*
 * Checks the H.264 readers that find picture size, frame rate and key frames. Real avcC records
 * from ffmpeg clips are compared with ffprobe, while hand-made parameter sets reach cases that an
 * encoder does not produce. Those are composed by spsOf() from separate strings for size, VUI and
 * picture order, so a case can vary one part and keep the rest.
 */
#include "bitstreams.h"
#include "codec/h264.h"

#include <gtest/gtest.h>

using namespace Testing;

namespace {

/// A Main profile SPS with these fields for picture order, for size and crop, and for the VUI.
std::string spsOf(const std::string &size, const std::string &vui = "0", const std::string &order = "e2") {
  return nalOf("8=0x67 8=77 8=0 8=40 e0 e0 " + order + " e1 0 " + size + " " + vui + " 1");
}

// Sizes count macroblocks less one: (39 + 1) * 16 = 640 and (29 + 1) * 16 = 480. The last 0 means
// no crop.
const std::string k640x480 = "e39 e29 1 1 0";

// A tick lasts one field, so the frame rate is scale / (2 * tick): 50 / (2 * 1) = 25.
std::string timing(const std::string &tick, const std::string &scale) {
  return "1 0000 1 32=" + tick + " 32=" + scale + " 1";
}

} // namespace

TEST(H264, SizeRateAndProfileAgreeWithFfprobe) {
  const struct {
    const char *options, *ffprobeProfile, *profile, *chroma;
  } cases[] = {
      {"-profile:v baseline", "Constrained Baseline", "Constrained baseline", "4:2:0 (Quarter chroma)"},
      {"-profile:v main -flags +ildct", "Main", "Main", "4:2:0 (Quarter chroma)"},
      {"-x264-params cqm=jvt:nal-hrd=vbr -maxrate 1M -bufsize 1M", "High", "High", "4:2:0 (Quarter chroma)"},
      {"-pix_fmt gray", "High", "High", "4:0:0 (Monochrome)"},
      {"-pix_fmt yuv420p10le -g 1", "High 10 Intra", "High-10 Intra", "4:2:0 (Quarter chroma)"},
      {"-pix_fmt yuv422p", "High 4:2:2", "High-4:2:2", "4:2:2 (Half chroma)"},
      {"-pix_fmt yuv444p", "High 4:4:4 Predictive", "High-4:4:4", "4:4:4 (Full chroma)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    const Encoded clip(std::string("-c:v libx264 -f mp4 ") + c.options, "size=322x180:rate=30000/1001");
    const std::string file = clip.bytes();
    const std::string avcc = file.substr(file.find("avcC") + 4);
    const h264::initData init(avcc);
    ASSERT_TRUE(init);
    // Bytes 6 and 7 hold the length of the first SPS, which starts at byte 8. Reading the low byte
    // alone works while that SPS is shorter than 256 bytes; the cast keeps 128 and up from turning
    // negative.
    const h264::spsUnit sps(&avcc[8], static_cast<uint8_t>(avcc[7]));
    const auto probed =
        split(ffprobe("-of csv=p=0 -show_entries stream=profile,width,height,level", {clip.path()}), ',');
    EXPECT_EQ(probed.at(0), c.ffprobeProfile);
    EXPECT_STREQ(sps.profile(), c.profile);
    EXPECT_STREQ(sps.chroma(), c.chroma);
    EXPECT_EQ(init.width, std::stoul(probed.at(1)));
    EXPECT_EQ(init.height, std::stoul(probed.at(2)));
    EXPECT_EQ(std::stod(sps.level()), std::stod(probed.at(3)) / 10);
    EXPECT_DOUBLE_EQ(init.fps, 30000 / 1001.0);
    EXPECT_EQ(init.nalLengthSize, 4);
  }
}

TEST(H264, TheLightReaderStretchesCropsAndRefuses) {
  // A width of 0 marks a set that must be refused. The two large numbers wrap in 64 bits: a crop
  // of 2^63 doubles to 0, and (2^60 + 40) * 16 leaves 640. Interlaced sizes count field rows, so
  // 34 * 16 * 2 = 1088, less a crop of 2 * 4, gives 1080. Wide pixels stretch the width, 1440 * 4
  // / 3 = 1920, and tall ones the height, 480 * 2 = 960.
  const struct {
    const char *what;
    std::string sps;
    uint32_t width = 0, height = 0;
    double fps = 0;
  } cases[] = {
      {"a crop that wraps to nothing", spsOf("e39 e29 1 1 1 e0 e9223372036854775808 e0 e0")},
      {"a width that wraps to a usual one", spsOf("e1152921504606847015 e29 1 1 0")},
      {"interlaced crop", spsOf("e119 e33 0 0 1 1 e0 e0 e0 e2"), 1920, 1080},
      {"wide pixels", spsOf("e89 e67 1 1 1 e0 e0 e0 e4", "1 1 8=14 0000"), 1920, 1080},
      {"tall pixels", spsOf(k640x480, "1 1 8=255 16=1 16=2 0000"), 640, 960},
      {"pixels without a width", spsOf(k640x480, "1 1 8=255 16=0 16=2 0000"), 640, 480},
      {"ticks of no length", spsOf(k640x480, timing("0", "50")), 640, 480, 0},
      {"an order cycle", spsOf(k640x480, timing("1", "50"), "e1 0 s1 s-1 e2 s3 s4"), 640, 480, 25},
      {"an endless order cycle", nalOf("8=0x67 8=77 8=0 8=40 e0 e0 e1 0")},
      {"a crop beyond the picture", spsOf("e39 e29 1 1 1 e200 e200 e0 e0")},
      {"timing cut short", spsOf(k640x480, "1 0000 1 32=1001")},
      {"no payload", fromHex("674d00")},
      {"nothing", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const h264::sequenceParameterSet sps(c.sps.data(), c.sps.size());
    EXPECT_EQ(sps.valid, c.width != 0);
    EXPECT_EQ(sps.width, c.width);
    EXPECT_EQ(sps.height, c.height);
    EXPECT_EQ(sps.fps, c.fps);
  }
}

TEST(H264, InitDataTakesTheLargestPictureAndTheHighestRate) {
  std::string avcc = fromHex("014d0028 fd e4");
  // The first two sets cover the same area, and the second is expected to win. The rate comes from
  // the small third set, 120 / 2 = 60, and the broken fourth one must not spoil the record.
  for (const std::string &sps :
       {spsOf(k640x480), spsOf("e29 e39 1 1 0"), spsOf("e9 e9 1 1 0", timing("1", "120")), fromHex("67")}) {
    // The braces make a string of two characters, the big-endian length, which is enough for sets
    // this short.
    avcc += std::string{0, static_cast<char>(sps.size())} + sps;
  }
  const h264::initData withoutPps(avcc + '\0');
  EXPECT_FALSE(withoutPps);
  EXPECT_EQ(withoutPps.width, 480u);
  EXPECT_EQ(withoutPps.height, 640u);
  EXPECT_EQ(withoutPps.fps, 60);
  EXPECT_EQ(withoutPps.nalLengthSize, 2);

  avcc += fromHex("01 0004 68ce3c80");
  EXPECT_TRUE(h264::initData(avcc));
  for (size_t size = 0; size < avcc.size(); ++size) EXPECT_FALSE(h264::initData(avcc.substr(0, size))) << size;
}

TEST(H264, KeyframesAreIdrIntraAndRecoveryPoints) {
  // In 4188 the slice type is 7 and in 41b8 it is 2, both intra; 419a has type 5, a P slice. An
  // SEI counts when its first message is of type 6, a recovery point.
  const std::pair<const char *, bool> cases[] = {{"65", true},    {"0606", true}, {"4188", true},  {"41b8", true},
                                                 {"0605", false}, {"06", false},  {"419a", false}, {"41", false},
                                                 {"6742", false}, {"", false}};
  for (const auto &[hex, expected] : cases) {
    const std::string unit = fromHex(hex);
    EXPECT_EQ(h264::isKeyframe(unit.data(), unit.size()), expected) << hex;
  }
}
