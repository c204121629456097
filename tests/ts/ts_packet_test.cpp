/*
 * Compares packets, PES headers and a splice section with bytes written out in hex, so that a
 * single changed bit in their layout shows.
 */
#include "support/files.h"
#include "ts/ts_packet.h"

#include <gtest/gtest.h>

using namespace Testing;

namespace {

std::string bytesOf(const TS::Packet &packet) { return {packet.checkAndGetBuffer(), TS::kPacketSize}; }

} // namespace

TEST(TsPacket, StuffingKeepsFlagsAndMovesThePayloadToTheEnd) {
  for (const bool withPcr : {false, true}) {
    for (size_t size = 0; size <= 184; ++size) {
      TS::Packet packet;
      packet.setPID(0x1ABC);
      packet.setContinuityCounter(0x25);
      packet.setUnitStart(true);
      if (withPcr) {
        packet.setRandomAccess(true);
        packet.setESPriority(true);
        // The clock's base is cut to 33 bits, 0x100000001, and the extension is 299, or 0x12b.
        // With six set bits between them they make 80000000ff2b.
        packet.setPCR((uint64_t{3} << 32 | 1) * 300 + 299);
      }
      const std::string payload = randomBytes(size);
      const size_t taken = packet.fillFree(payload.data(), size);
      // A packet of 188 bytes has 184 after its header; the field's length, flags and clock take 8
      // of them.
      ASSERT_EQ(taken, std::min<size_t>(size, withPcr ? 176 : 184));
      packet.addStuffing();

      std::string field = static_cast<char>(183 - taken) + fromHex(withPcr ? "70 80000000ff2b" : "00");
      // With 183 bytes taken, the field shrinks to its length byte, 0; with 184 it vanishes.
      field.resize(184 - taken, '\xFF');
      ASSERT_EQ(toHex(bytesOf(packet)),
                (field.empty() ? "475abc15" : "475abc35") + toHex(field + payload.substr(0, taken)));
      EXPECT_EQ(packet.getBytesFree(), 0u);
    }
  }
}

TEST(TsPacket, AFullPacketHasNoRoomForAClock) {
  TS::Packet packet = TS::PAT;
  packet.setPCR(1);
  packet.setRandomAccess(true);
  EXPECT_EQ(bytesOf(packet), bytesOf(TS::PAT));
}

TEST(TsPacket, PesHeaders) {
  const auto video = [](size_t length, uint64_t time, int64_t offset, uint64_t rate) {
    std::string header;
    TS::Packet::getPESVideoLeadIn(header, length, time, offset, true, rate);
    return header;
  };
  EXPECT_EQ(video(0, 1, 0, 0), fromHex("000001e0 0000 84 80 05 2100010003"));
  // The time wraps at 33 bits, so the highest value plus 2 becomes 1. The length is 65477 + 16 =
  // 65493, or ffd5, and the rate of 100 is stored in units of 50, as 2.
  EXPECT_EQ(video(65477, TS::kClockMask, 2, 100), fromHex("000001e0 ffd5 84 d0 0d 3100010003 1fffffffff 800005"));
  EXPECT_EQ(TS::Packet::getPESPS1LeadIn(65528, 0, 49), fromHex("000001bd 0000 84 80 05 2100010001"));
  EXPECT_EQ(TS::Packet::getPESMetaLeadIn(2, 0, UINT64_MAX), fromHex("000001fc 000d 84 90 08 2100010001 ffffff"));
}

TEST(TsPacket, SpliceSection) {
  TS::SpliceInfoSection splice;
  splice.writeSpliceDuration(30000);
  // 30000 ms at 90 ticks each are 2700000, or 2932e0.
  EXPECT_EQ(bytesOf(splice).substr(4, 32),
            fromHex("00 fc3020 00 0000000000 00 fff00f 05 00000000 7f ff fe002932e0 00000000 0000"));
  const std::string unnumbered = bytesOf(splice);
  splice.randomizeSpliceID();
  splice.writeCRC();
  EXPECT_NE(bytesOf(splice).substr(19, 4), unnumbered.substr(19, 4));
  // A checksum over a section that includes its own stored checksum comes to 0. The section has 3
  // + 32 = 35 bytes.
  EXPECT_EQ(checksum::crc32(0xFFFFFFFF, splice.checkAndGetBuffer() + 5, 35), 0u);
}

TEST(Checksum, GivesItsBytesReversedAndChains) {
  EXPECT_EQ(checksum::crc32(0, "abc", 3), 2352551724u);
  EXPECT_EQ(checksum::crc32(checksum::crc32(0, "a", 1), "bc", 2), 2352551724u);
}
