/*
 * Checks how the first bytes of an Opus packet are turned into a duration and a description.
 */
#include "codec/opus.h"

#include "support/files.h"

#include <gtest/gtest.h>

using namespace Testing;

TEST(Opus, DurationIsInWholeMilliseconds) {
  // The upper five bits of the first byte choose the frame length and the lowest two the layout.
  // 83C3 means 2.5 ms frames, with C3 & 3F = 3 of them: 7.5 ms, cut to 7.
  const std::pair<const char *, uint32_t> cases[] = {{"00", 10}, {"1B02", 120}, {"6300", 0}, {"78", 20}, {"68", 20},
                                                     {"80", 2},  {"81", 5},     {"83C3", 7}, {"52", 80}, {"F8", 20}};
  for (const auto &[packet, ms] : cases) EXPECT_EQ(Opus::Opus_getDuration(fromHex(packet).data()), ms) << packet;
}

TEST(Opus, DescribesEveryFrameLayout) {
  // In 62FC01 the first size is 252 + 4 * 1 = 256, leaving 300 - 3 - 256 = 41. The FF bytes
  // appended below would show up as a count if A3 were read past its length of 1.
  const std::tuple<const char *, size_t, const char *> cases[] = {
      {"F8", 1, "Mono, CELT, FB, 20ms: 1 packet (0b)"},
      {"0D", 161, "Stereo, SILK, NB, 20ms: 2 packets (80b / 80b)"},
      {"62FC01", 300, "Mono, Hybrid, SWB, 10ms: 2 packets (256b / 41b)"},
      {"5A0A", 5, "Mono, SILK, WB, 60ms: 2 packets (10b / -7b)"},
      {"5AFC", 2, "Mono, SILK, WB, 60ms: 2 packets (252b / -253b)"},
      {"A385", 9, "Mono, CELT, WB, 2.5ms: 5 packets (VBR = 1, padding = 0)"},
      {"A3", 1, "Mono, CELT, WB, 2.5ms: 0 packets (VBR = 0, padding = 0)"},
      {"02", 1, "Invalid packet (code 2 must be > 1 byte long)"},
      {"", 0, "Invalid packet (0 byte length)"}};
  for (const auto &[start, length, text] : cases)
    EXPECT_EQ(Opus::Opus_prettyPacket((fromHex(start) + std::string(300, '\xFF')).data(), length), text);
}
