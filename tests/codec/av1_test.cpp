/*
 * Checks the OBU parser on an encoded clip, where its key frame flags must match those of ffprobe,
 * and on short hand-made units, where the description shows how header, extension and size field
 * were read. The LEB128 writer is checked on its own.
 */
#include "bitstreams.h"
#include "codec/av1.h"

#include <gtest/gtest.h>

using namespace Testing;

TEST(Av1, FindsTheKeyFramesThatFfprobeFinds) {
  const Encoded clip("-c:v libaom-av1 -usage realtime -cpu-used 8 -g 4 -f obu", "size=64x64");
  const std::string stream = clip.bytes();
  std::vector<std::string> keyFlags;
  for (size_t offset = 0; offset < stream.size();) {
    const AV1::OBU obu(&stream[offset], stream.size() - offset);
    ASSERT_TRUE(obu);
    if (obu.getType() == "Frame") keyFlags.push_back(obu.isKeyframe() ? "1" : "0");
    offset += obu.getSize();
  }
  EXPECT_EQ(keyFlags, split(ffprobe("-f obu -of default=nw=1:nk=1 -show_entries frame=key_frame", {clip.path()})));
}

TEST(Av1, DescribesWholeUnitsAndRefusesOthers) {
  const char *invalid = "!!INVALID OBU!!";
  // In 0a8100 the size 1 is spelled with two bytes, so the header takes 3, and the trailing ffff
  // stays outside the unit. Without a size field the payload runs to the end of the buffer. The
  // size 8180808010 is 2^32 + 1, which 32 bits would turn into 1, and the last case needs a ninth
  // size byte where AV1 allows eight.
  const std::pair<const char *, const char *> cases[] = {
      {"1201aa", "Temporal Delimiter OBU, 2b (header=2b, payload=0b)"},
      {"0a8100 38 ffff", "Sequence Header OBU (keyframe), 4b (header=3b, payload=1b) [SeqHdr: seq_profile=1 "
                         "still_picture=1 reduced_still_picture=1]"},
      {"3428 10", "Frame OBU, 3b (header=2b, payload=1b) [EXT: temporal_id=1 spatial_id=1] [FrmHdr: "
                  "show_existing_frame=0 frame_type=key show_frame=1] [NO SIZE FIELD]"},
      {"1a01 90", "Frame Header OBU, 3b (header=2b, payload=1b) [FrmHdr: show_existing_frame=1]"},
      {"", invalid},
      {"34", invalid},
      {"0a85", invalid},
      {"0a05 010203", invalid},
      {"0a 8180808010 00", invalid},
      {"0a 808080808080808000", invalid},
  };
  for (const auto &[hex, text] : cases) {
    const std::string bytes = fromHex(hex);
    EXPECT_EQ(AV1::OBU(bytes.data(), bytes.size()).toString(), text) << hex;
  }
}

TEST(Av1, EncodesLeb128) {
  const std::pair<uint64_t, const char *> cases[] = {
      {0, "00"}, {127, "7f"}, {128, "8001"}, {300, "ac02"}, {UINT64_MAX, "ffffffffffffffffff01"}};
  for (const auto &[value, hex] : cases) EXPECT_EQ(toHex(AV1::leb128(value)), hex);
}
