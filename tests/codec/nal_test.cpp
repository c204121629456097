/*
 * Checks the helpers that H.264 and H.265 share for NAL units: the escaping of payload bytes, the
 * walk over length-prefixed units in a frame, and the test whether a given prefix size fits a
 * frame. Inputs are hex strings, so each case shows its bytes.
 */
#include "codec/h264.h"
#include "codec/h265.h"
#include "codec/nal.h"
#include "support/files.h"

#include <gtest/gtest.h>

using namespace Testing;

TEST(Nal, EmulationPreventionGoesInAndComesOut) {
  // After two zeros, a byte of 3 or less gets a 03 put before it, and the count of zeros starts
  // again. Four zeros and a 01 therefore need two insertions, while 000004 needs none.
  const std::pair<const char *, const char *> cases[] = {{"4001 000001", "4001 00000301"},
                                                         {"4001 000004", "4001 000004"},
                                                         {"4001 0000 0000 01", "4001 000003 000003 01"},
                                                         {"4001 000003 03", "4001 00000303 03"},
                                                         {"40", "40"},
                                                         {"", ""}};
  for (const auto &[plain, escaped] : cases) {
    EXPECT_EQ(nalu::addEmulationPrevention(fromHex(plain)), fromHex(escaped)) << plain;
    EXPECT_EQ(nalu::removeEmulationPrevention(fromHex(escaped)), fromHex(plain)) << plain;
  }
}

TEST(Nal, FrameWalksListOnlyWholeUnits) {
  const auto list = [](auto walk, const char *hex) {
    const std::string frame = fromHex(hex);
    std::string text;
    for (const nalu::nalData &unit : walk(frame.data(), frame.size())) {
      text += std::to_string(unit.nalType) + ':' + std::to_string(unit.nalSize) + ' ';
    }
    return text;
  };
  EXPECT_EQ(list(h264::analysePackets, "00000002 09f0 00000003 658880"), "9:2 5:3 ");
  EXPECT_EQ(list(h264::analysePackets, "00000002 09f0 00000001 0a"), "9:2 ");
  // Adding the 4 prefix bytes to fffffffc gives 0 in 32 bits, so a careless bounds check would
  // accept this length.
  EXPECT_EQ(list(h265::analysePackets, "00000002 2601 fffffffc 0201"), "19:2 ");
}

TEST(Nal, LengthPrefixesFillAFrameOnlyWhenTheirSizeIsRight) {
  // An empty frame counts as filled, but three zeros alone do not: padding is accepted only behind
  // a unit. In the 1-byte reading of the first frame, the leading 00 is already an empty unit.
  const struct {
    const char *frame;
    size_t prefixSize;
    bool fills;
  } cases[] = {
      {"00000002 09f0 00000003 658880", 4, true},
      // Read with a shorter prefix, the high bytes of a length make units of nothing.
      {"00000002 09f0 00000003 658880", 1, false},
      {"00000002 09f0 00000003 658880", 2, false},
      {"00000002 09f0 00000000 00000003 658880", 4, false},
      {"0002 09f0 0003 658880", 2, true},
      {"02 09f0 03 658880", 1, true},
      {"00000002 09f0 00000004 658880", 4, false},
      // Zeros too few for a prefix pad the frame; more make a unit of nothing, and others a unit cut short.
      {"00000002 09f0 000000", 4, true},
      {"00000002 09f0 00", 4, true},
      {"0002 09f0 00", 2, true},
      {"00000002 09f0 00000000", 4, false},
      {"00000002 09f0 000001", 4, false},
      {"0002 09f0 01", 2, false},
      {"000000", 4, false},
      {"", 4, true},
  };
  for (const auto &[frame, prefixSize, fills] : cases)
    EXPECT_EQ(nalu::fillsFrame(fromHex(frame), prefixSize), fills) << frame << " in units of " << prefixSize;
}
