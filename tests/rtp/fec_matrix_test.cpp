/*
 * Sends packets with row and column parity over loopback sockets, keeps what arrives, and then
 * plays the receiver: after each test, `TearDown` rebuilds every member of every collected FEC
 * packet from the other members. The tests themselves therefore need only count packets and look
 * at headers and log messages.
 */
#include "fixtures.h"

#include "base/bitfields.h"

using namespace Testing;
using testing::HasSubstr;

namespace {

constexpr size_t kPayloadSize = 7 * 188;

struct Link {
  Link() { out.SetDestination("127.0.0.1", in.bind(0, "127.0.0.1")); }

  Socket::UDPConnection in, out;
};

class FecMatrix : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(packet.configureFEC(4, 5)); }

  void send(size_t count, size_t size = kPayloadSize) {
    while (count--) {
      const std::string payload = randomBytes(size, packet.getSequence());
      packet.sendTS(&mediaLink.out, payload.data(), size);
      packet.parseFEC(&columnLink.out, &rowLink.out, fecBytes, payload.data(), size);
      for (const std::string &bytes : drain(mediaLink.in)) media[viewOf(bytes).getSequence()] = bytes;
      std::ranges::copy(drain(rowLink.in), std::back_inserter(rows));
      std::ranges::copy(drain(columnLink.in), std::back_inserter(columns));
    }
  }

  /// Does what a receiver does, for each packet that `fec` names in turn.
  void expectRepairsEveryMember(const std::string &fec) {
    // The sum is an int that the map's 16-bit key cuts down, so a column that crosses the wrap
    // still finds its members: 65531 + 1 * 5 = 65536 becomes 0.
    const auto member = [&](int i) { return media.at(Bit::btohs(&fec[12]) + i * fec[25]); };
    // XOR of the FEC packet with all members but one leaves that one. Parity starts at byte 28,
    // after 12 bytes of RTP header and 16 of FEC header; byte 25 is the step between members and
    // byte 26 their number.
    for (int lost = 0; lost < fec[26]; ++lost) {
      std::string payload = fec.substr(28);
      uint32_t length = Bit::btohs(&fec[14]), type = fec[16] & 0x7F, timestamp = Bit::btohl(&fec[20]);
      for (int i = 0; i < fec[26]; ++i) {
        if (i == lost) continue;
        const std::string other = member(i);
        length ^= other.size() - 12;
        type ^= viewOf(other).getPayloadType();
        timestamp ^= viewOf(other).getTimeStamp();
        std::ranges::transform(payload, payloadOf(other), payload.begin(), std::bit_xor<char>());
      }
      EXPECT_TRUE(payload == payloadOf(member(lost)));
      EXPECT_EQ(std::tuple(length, type, timestamp), std::tuple(kPayloadSize, 33, viewOf(member(lost)).getTimeStamp()));
    }
  }

  void TearDown() override {
    for (const std::string &fec : rows) expectRepairsEveryMember(fec);
    for (const std::string &fec : columns) expectRepairsEveryMember(fec);
  }

  RTP::Packet packet{33, 65531, 0, 1};
  Link mediaLink, rowLink, columnLink;
  uint64_t fecBytes = 0;
  std::map<uint16_t, std::string> media;
  Strings rows, columns;
};

TEST_F(FecMatrix, RowsAndColumnsRepairALoss) {
  send(20);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(toHex(rows[0].substr(0, 4) + rows[0].substr(24, 4)), "8060000140010500");
  EXPECT_EQ(toHex(columns[0].substr(0, 4) + columns[0].substr(24, 4)), "8060000100050400");
  send(21);
  // The row that packet 20 completes is sent only with packet 21, hence the 3 rows above. Of 41
  // packets, 40 fill two matrices, which gives 8 rows and 10 columns. Each FEC packet has 28 +
  // 1316 = 1344 bytes.
  EXPECT_EQ(rows.size() + columns.size(), 18u);
  EXPECT_EQ(fecBytes, 18 * 1344u);
  EXPECT_EQ(packet.sentBytes, fecBytes + 41 * (12 + kPayloadSize));
}

TEST_F(FecMatrix, StartsOverAfterAnUnprotectedPacket) {
  send(7);
  EXPECT_THAT(logOf([&] { send(1, 188); }), HasSubstr("should be constant, expected 1316 but got 188"));
  send(10);
  packet.sendNoPacket(kPayloadSize);
  send(21);
  // The first 7 packets finish one row, the 10 after the short packet two, and the last 21 four.
  // Both interruptions discard what was begun, so only the last stretch completes any columns.
  EXPECT_EQ(rows.size(), 1u + 2 + 4);
  EXPECT_EQ(columns.size(), 5u);
}

TEST_F(FecMatrix, RefusesOddShapesAndOversizedPayloads) {
  for (const auto &[height, width, text] :
       {std::tuple(3, 5, "Rows"), {21, 1, "Rows"}, {4, 0, "Columns"}, {4, 21, "Columns"}, {10, 11, "The product"}})
    EXPECT_THAT(logOf([&] { EXPECT_FALSE(packet.configureFEC(height, width)); }), HasSubstr(text));
  EXPECT_TRUE(packet.configureFEC(10, 10));
  EXPECT_THAT(logOf([&] { send(1, 8 * 188); }), HasSubstr("too big"));
  EXPECT_TRUE(media.empty());
}

} // namespace
