/*
 * Checks the records that tell a decoder how to start: those for H.264, H.265, AAC and MP3, AC-3
 * and Opus. Records are built through setters or constructors and compared byte for byte, or
 * parsed from hex and read back. Much of the input is cut short or declares more than it holds,
 * and the getters must then stop at the bytes present.
 */
#include "box_bytes.h"
#include "codec/h264_units.h"
#include "mp4/audio_configs.h"
#include "mp4/avcc.h"
#include "mp4/hvcc.h"

namespace MP4 {
namespace {

using namespace Testing;

template <class T>
T withPayload(std::string_view digits) {
  T config;
  config.setPayload(fromHex(digits));
  return config;
}

TEST(AVCC, IsBuiltInFieldOrderAndGivesAnnexB) {
  AVCC avcc;
  avcc.setVersion(1);
  avcc.setProfile(0x64);
  avcc.setLevel(0x1f);
  avcc.setSPSCount(1);
  // Parameter sets vary in length, so the sequence set goes in before the picture sets that follow
  // it. The counts come first too: the second picture set lies past a count of 1 and is ignored.
  avcc.setSPS(fromHex("6764001f"), 0);
  avcc.setPPSCount(1);
  avcc.setPPS(fromHex("68ee"), 0);
  avcc.setPPS(fromHex("68ff"), 1);
  EXPECT_THAT(avcc, IsBox("avcC", "0164001f ff e1 0004 6764001f 01 0002 68ee"));
  EXPECT_EQ(avcc.asAnnexB(), fromHex("00000001 6764001f 00000001 68ee"));
  EXPECT_EQ(avcc.getSPS(1), nullptr);

  // The set declares 0x9c40 = 40000 bytes and two are present. Its length then reads as 0, and
  // nothing behind it can be found.
  const auto cut = withPayload<AVCC>("0164001f ff e1 9c40 6764");
  EXPECT_EQ(cut.getSPSLen(0), 0u);
  EXPECT_EQ(cut.getPPSCount(), 0u);
}

TEST(AVCC, SanitizeDropsStartCodesAndMissingUnits) {
  // The 9 bytes hold two start codes, 3 + 4, and leave 2. Of three declared picture sets one is
  // present, so the count drops to 1. A second pass finds nothing to change.
  auto avcc = withPayload<AVCC>("0164001f fd e1 0009 000001 00000001 6764 03 0004 00000168");
  EXPECT_TRUE(avcc.sanitize());
  EXPECT_THAT(avcc, IsBox("avcC", "0164001f fd e1 0002 6764 01 0001 68"));
  EXPECT_FALSE(avcc.sanitize());
}

TEST(AVCC, MultipliesOnlyAPictureParameterSetThatItCanWrite) {
  auto avcc = withPayload<AVCC>("0164001f ff e1 0002 6764 01 0004 68ce3c80");
  avcc.multiplyPPS(3);
  ASSERT_EQ(avcc.getPPSCount(), 3u);
  for (size_t id = 0; id < 3; ++id) {
    EXPECT_EQ(h264::ppsUnit(avcc.getPPS(id), avcc.getPPSLen(id), 0).pic_parameter_set_id, id);
  }

  // This picture set uses slice groups, and a set that cannot be rewritten leaves the whole record
  // as it was.
  const char *withSliceGroups = "0164001f ff e1 0002 6764 01 0004 68c5f1e4";
  avcc = withPayload<AVCC>(withSliceGroups);
  avcc.multiplyPPS(3);
  EXPECT_THAT(avcc, IsBox("avcC", withSliceGroups));
}

TEST(HVCC, PacksBitFieldsAndArrays) {
  HVCC hvcc;
  // The value is cut to its five bits, 0x1f, so that it cannot spill into the profile space. Space
  // 2 in the top two bits then gives 0x9f.
  hvcc.setGeneralProfileIdc(0xFF);
  hvcc.setGeneralProfileSpace(2);
  hvcc.setGeneralConstraintIndicatorFlags(0x900000008000);
  hvcc.setMinSpatialSegmentationIdc(0);
  hvcc.setChromaFormat(1);
  hvcc.setLengthSizeMinus1(3);
  hvcc.setArrays({{true, 32, {"\x40\x01"}}, {false, 33, {"\x42", "\x43\x44"}}});
  EXPECT_THAT(hvcc, IsBox("hvcC", "00 9f 00000000 900000008000 00 f000 00 fd 0000 0000 03"
                                  "02 a0 0001 0002 4001 21 0002 0001 42 0002 4344"));
  EXPECT_EQ(hvcc.asAnnexB(), fromHex("00000001 4001 00000001 42 00000001 4344"));

  // Without its last byte the third unit is incomplete and is left out, while those before it
  // remain.
  hvcc.setPayload(hvcc.payloadBytes(0, hvcc.payloadSize() - 1));
  EXPECT_EQ(hvcc.asAnnexB(), fromHex("00000001 4001 00000001 42"));
}

TEST(ESDS, DescribesAacOrMp3) {
  // Sizes nest: 13 fixed bytes and the 4-byte init descriptor make 0x11, and 3 + 19 + 3 bytes make
  // 0x19.
  EXPECT_THAT(ESDS("\x12\x10", 7, 6),
              IsBox("esds", "00000000 0319 000200 0411 4015000000 00000007 00000006 0502 1210 060102"));
  const ESDS mp3("", 0, 0);
  // Empty init data means MP3 and leaves out the init descriptor: 8 + 4 + 5 + 15 + 3 = 35 bytes.
  EXPECT_EQ(mp3.boxedSize(), 35u);
  EXPECT_EQ(mp3.getCodec(), "MP3");
  EXPECT_EQ(mp3.getInitData(), "");
  EXPECT_EQ(ESDS(randomBytes(300), 0, 0).getInitData(), randomBytes(300));
}

TEST(ESDS, ReadsPaddedSizesAndOptionalFieldsWithinTheBytesGiven) {
  // The size 8080807f is 127 with padding bytes in front, and 0xe0 announces three optional
  // fields. The sizes exceed the payload, so init data ends where the bytes do.
  const std::string payload = fromHex("00000000 038080807f 0001 e0 0002 026869 0003 047f 40" + zeros(12) + "057f 1210");
  EXPECT_EQ(parse<ESDS>(box("esds", payload)).getInitData(), "\x12\x10");
  // The loop stops before the length at which the first init byte would be present.
  for (size_t size = 0; size < payload.size() - 1; ++size) {
    EXPECT_EQ(parse<ESDS>(box("esds", payload.substr(0, size))).getInitData(), "") << size;
  }

  Descriptor grown;
  grown.resize(200);
  EXPECT_EQ(grown.getDataSize(), 200u);
  // Above 127 the size needs a second byte: 1 + 2 + 200 = 203.
  EXPECT_EQ(grown.getFullSize(), 203u);
}

TEST(DAC3, DeclaresRateAndChannelLayout) {
  EXPECT_THAT(DAC3(48000, 2), IsBox("dac3", "101140"));
  EXPECT_THAT(DAC3(44100, 1), IsBox("dac3", "500940"));
  // A rate without its own code gets 3 in the top two bits. Six channels are five plus the
  // low-frequency one.
  EXPECT_THAT(DAC3(22050, 6), IsBox("dac3", "d03d40"));
}

TEST(DOPS, SwapsByteOrderBothWays) {
  const std::string head = "OpusHead" + fromHex("01 02 3801 80bb0000 0102 01 01 01 0001");
  EXPECT_THAT(DOPS(head), IsBox("dOps", "00 02 0138 0000bb80 0201 01 01 01 0001"));
  EXPECT_EQ(DOPS(head).toInit(), head);
  // Two channels call for two mapping bytes. With a third byte the table does not fit and is left
  // out, as mapping family 0.
  EXPECT_THAT(DOPS(head + "x"), IsBox("dOps", "00 02 0138 0000bb80 0201 00"));
  EXPECT_THAT(DOPS(""), IsBox("dOps", "00 00 0000 0000bb80 0000 00"));
}

} // namespace
} // namespace MP4
