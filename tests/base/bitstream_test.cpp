/*
 * Checks the fixed-width field helpers and the bit readers and writer against byte patterns worked
 * out by hand, including what a reader returns, and leaves unread, when too few bits remain.
 */
#include "base/bitfields.h"
#include "base/bitstream.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace {

using Testing::fromHex;

// The fields fill 3, 4, 4 and 2 bytes, and the last byte must stay zero. The 24-bit write drops
// the top byte AA, and the 40-bit read runs across the first two fields.
TEST(BitFields, ReadAndWriteInTheirByteOrder) {
  std::string bytes(14, '\0');
  Bit::htob24(&bytes[0], 0xAAFF0203);
  Bit::htobl_le(&bytes[3], 0x01020304);
  Bit::htobf(&bytes[7], 1.5f);
  Bit::htobs(&bytes[11], 0xFFFE);
  EXPECT_EQ(bytes, fromHex("FF0203 04030201 3FC00000 FFFE 00"));
  EXPECT_EQ(Bit::btoh40(&bytes[0]), 0xFF02030403u);
  EXPECT_EQ(Bit::btohs_le(&bytes[11]), 0xFEFF);
  EXPECT_EQ(Bit::btohf(&bytes[7]), 1.5f);
}

TEST(BitFields, AFieldAtAnyOffsetLeavesItsNeighboursAlone) {
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t count = 0; count <= 64; ++count) {
      std::string bytes(11, '\xFF');
      const uint64_t value = 0x923456789ABCDEF0;
      Bit::setMSB(bytes.data(), offset, count, value);
      // A count of 64 is handled apart, since shifting a 64-bit one by 64 is undefined.
      ASSERT_EQ(Bit::getMSB(bytes.data(), offset, count), count == 64 ? value : value & ((1ull << count) - 1));
      for (size_t bit = 0; bit < 88; ++bit) {
        const bool inField = bit >= offset && bit < offset + count;
        ASSERT_EQ(bytes[bit / 8] >> (7 - bit % 8) & 1, inField ? value >> (offset + count - 1 - bit) & 1 : 1);
      }
    }
  }
}

TEST(BitStream, ReadsBackTheExpGolombCodesOfTheWriter) {
  Utils::bitWriter writer;
  writer.appendUExpGolomb(0);
  writer.append(1, 1);
  writer.appendExpGolomb(-1);
  // The codes are 1, 1 and 011, as -1 has code number 2. Padded with zeros, 11011000 is D8.
  EXPECT_EQ(writer.str(), "\xD8");

  const int64_t numbers[] = {0, 1, -1, 2, 255, -256, INT32_MAX, -(1ll << 40), 1ll << 61};
  for (const int64_t number : numbers) writer.appendExpGolomb(number);
  Utils::bitstream reader;
  reader.append(writer.str());
  EXPECT_EQ(reader.get(5), 0b11011u);
  for (const int64_t number : numbers) {
    EXPECT_EQ(reader.peekExpGolomb(), number);
    EXPECT_EQ(reader.getExpGolomb(), number);
    reader.flush();
  }
  EXPECT_LT(reader.size(), 8u);
}

TEST(BitStream, AReadPastTheEndConsumesNothing) {
  // 00 holds no stop bit, and 01 promises seven more bits that never come.
  for (const char byte : {'\x00', '\x01'}) {
    Utils::bitstream reader;
    reader.append(&byte, 1);
    EXPECT_EQ(reader.getUExpGolomb(), UINT64_MAX);
    EXPECT_EQ(reader.getExpGolomb(), 0);
    EXPECT_EQ(reader.get(9), 0u);
    EXPECT_EQ(reader.size(), 8u);
    reader.skip(SIZE_MAX);
    EXPECT_EQ(reader.getOffset(), 8u);
    reader.setOffset(1000);
    EXPECT_EQ(reader.get(1) + reader.peekOffset(0) + reader.size(), 0u);
  }
}

TEST(BitStream, DropsEmulationPreventionBytes) {
  Utils::bitstream reader;
  reader.appendPreventEmulation(fromHex("0003 000003 000003 03 01"));
  EXPECT_EQ(reader.size(), 64u);
  // A 03 goes only after two zero bytes, so the first one and the one following a dropped 03 both
  // stay.
  EXPECT_EQ(reader.get(64), 0x0003000000000301u);
}

TEST(BitStream, ReadsLeastSignificantBitFirst) {
  Utils::bitstreamLSBF reader;
  reader.append(fromHex("B4 78563412"));
  EXPECT_EQ(reader.get(2), 0u);
  // 33 bits are refused although 38 remain, and the 42 stands for the refusal. Nothing is
  // consumed, so the next three bits still come from B4.
  EXPECT_EQ(reader.get(33), 42u);
  EXPECT_EQ(reader.get(3), 5u);
  EXPECT_EQ(reader.get(32), 0x12345678u << 3 | 5);
  EXPECT_EQ(reader.peek(4), 0u);
  EXPECT_EQ(reader.get(4), 42u);
  reader.append("\x01");
  EXPECT_EQ(reader.get(11), 8u);
}

} // namespace
