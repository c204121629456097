/*
 * Feeds RED packets, some of them holding ULPFEC blocks, to a sorter and checks which media
 * packets come out and in what order. Most tests build packets by hand: `protect` makes the parity
 * block, `fecPacket` wraps it in RED, and `Receiver` records the output and returns the log. One
 * test takes a stream from GStreamer instead, which measures the sorter against an independent
 * encoder.
 */
#include "fixtures.h"

#include "base/bitfields.h"
#include "base/timing.h"
#include "rtp/fec_sorter.h"

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr uint8_t kCodec = 96, kUlpFec = 122, kRed = 123;

std::string inRed(std::string packet, uint8_t blockType = kCodec) {
  // Keeps the marker bit and swaps the payload type. The real type goes into a one-byte block
  // header, which has to come after any sources and extension of the RTP header.
  packet[1] = static_cast<char>((packet[1] & 0x80) | kRed);
  return packet.insert(viewOf(packet).getHsize(), 1, static_cast<char>(blockType));
}

std::string fecPacket(uint16_t sequence, const std::string &block) {
  return inRed(datagram(sequence, 0, block), kUlpFec);
}

/// The block for up to 16 consecutive packets.
std::string protect(const Strings &packets) {
  // Begins as the XOR of the packets with their headers, short ones counting as padded with zeros.
  // The sequence base, lengths and mask are then written in; bytes 1 and 4 to 7 keep their XOR,
  // from which the marker, payload type and timestamp are recovered.
  std::string sum(100, 0);
  uint16_t length = 0;
  for (const std::string &packet : packets) {
    std::ranges::transform(packet, sum, sum.begin(), std::bit_xor<char>());
    length ^= packet.size() - 12;
  }
  sum[0] &= 0x3F;
  Bit::htobs(&sum[2], viewOf(packets[0]).getSequence());
  Bit::htobs(&sum[8], length);
  Bit::htobs(&sum[10], sum.size() - 12);
  // Opens a gap for the 16-bit mask, whose highest bit stands for the first packet: three packets
  // give 0xE000.
  Bit::htobs(&sum.insert(12, 2, 0)[12], 0xFFFF << (16 - packets.size()));
  return sum;
}

struct Receiver {
  Receiver() { sorter.lossPrevention = RTP::kUlpFec; }

  std::string feed(Strings packets) {
    return logOf([&] {
      for (std::string &packet : packets) sorter.addREDPacket(packet.data(), packet.size(), kCodec, kRed, kUlpFec);
    });
  }

  void feedMedia(uint16_t first, size_t count) {
    while (count--) feed({inRed(datagram(first++, 0, "media"))});
  }

  Strings passed;
  RTP::FECSorter sorter{0, [this](uint64_t, const RTP::Packet &packet) { passed.emplace_back(packet.bytes()); }};
};

Strings protectedByGstreamer() {
  // The small MTU spreads the pictures over many packets, and the start at 65500 makes the numbers
  // wrap after 36 of them. `rtpstreampay` puts a 16-bit length before each packet, without which
  // the output could not be cut up again. The payload types must match the constants above.
  const std::string stream = outputOf(
      split("gst-launch-1.0 -q videotestsrc num-buffers=30 pattern=ball ! video/x-raw,width=320,height=180 ! vp8enc "
            "! rtpvp8pay pt=96 mtu=120 seqnum-offset=65500 ! rtpulpfecenc pt=122 percentage=50 multipacket=true "
            "! rtpredenc pt=123 allow-no-red-blocks=true ! rtpstreampay ! fdsink",
            ' '));
  Strings packets;
  for (Util::ByteReader reader(stream); !reader.empty();)
    packets.emplace_back(Util::asText(reader.lengthPrefixed(2).value()));
  return packets;
}

TEST(FecSorter, RepairsWhatGstreamerProtected) {
  const Strings packets = protectedByGstreamer();
  Receiver lossless;
  lossless.feed(packets);
  ASSERT_GT(lossless.passed.size(), 60u);
  EXPECT_EQ(lossless.sorter.packTotal, packets.size());

  size_t repairs = 0;
  for (size_t i = 6; i + 6 < packets.size(); ++i) {
    // Passes over packets that no FEC packet covers, since their loss could not be repaired; the
    // count after the loop shows that enough were tried.
    if (!lossless.sorter.getFECPacketWhichCoversSequenceNumber(viewOf(packets[i]).getSequence())) continue;
    Strings lossy = packets;
    lossy.erase(lossy.begin() + i);
    Receiver receiver;
    EXPECT_THAT(receiver.feed(lossy), HasSubstr("=> reconstructed"));
    EXPECT_TRUE(receiver.passed == lossless.passed) << i;
    EXPECT_EQ(receiver.sorter.lostTotal, 0u);
    ++repairs;
  }
  EXPECT_GT(repairs, 30u);

  RTP::toKXSC depacketiser;
  size_t frames = 0;
  depacketiser.setProperties(0, "VP8", "video", "", 90);
  depacketiser.setCallbacks([&](const KXSC::Packet &) { ++frames; }, nullptr);
  for (const std::string &packet : lossless.passed) depacketiser.addRTP(viewOf(packet));
  EXPECT_EQ(frames, 29u);
}

TEST(FecSorter, RebuildsSourcesExtensionsAndPadding) {
  const Strings group = {fromHex("8160 fffe 00000001 11223344 aaaaaaaa 01"),
                         fromHex("9060 ffff 00000002 11223344 bede0001 cccccccc 020304050607"),
                         fromHex("a0e0 0000 00000003 11223344 08 000003")};
  for (const std::string &lost : group) {
    for (const uint8_t options : {RTP::kUlpFec, RTP::kNack}) {
      Receiver receiver;
      receiver.sorter.lossPrevention = options;
      // Fills 65528 to 65533, so that the group at 65534, 65535 and 0 follows without a gap.
      receiver.feedMedia(65528, 6);
      receiver.passed.clear();
      for (const std::string &packet : group) {
        if (packet != lost) receiver.feed({inRed(packet)});
      }
      receiver.feed({fecPacket(1, protect(group))});
      // Equality includes the order, so packets after the lost one must wait for the repair. With
      // `kNack` alone the output must differ from the group.
      EXPECT_EQ(receiver.passed == group, options == RTP::kUlpFec) << toHex(lost);
    }
  }
}

TEST(FecSorter, DropsWhatIsMalformed) {
  const std::string block = protect({datagram(5, 0, "lost")});
  // A block has a 10-byte header, a 4-byte level header and 88 bytes of parity, and the three cuts
  // fall into one each. The last two cases damage fields: 0x01 in byte 8 raises the length from 4
  // to 260, and 0x0F in byte 0 claims 15 sources, or 60 bytes, in a packet with 4.
  const std::pair<std::string, const char *> cases[] = {
      {inRed(datagram(6, 0, "")).substr(0, 12), "shorter than its header"},
      {datagram(6, 0, "x"), "invalid payload type"},
      {inRed(datagram(6, 0, "x"), 0x80 | kCodec), "F bit set"},
      {inRed(datagram(6, 0, "x"), 50), "Unhandled RED block payload type 50"},
      {fecPacket(6, block.substr(0, 9)), "Given fecData is too small"},
      {fecPacket(6, block.substr(0, 13)), "Failed to get the level-0 header ptr"},
      {fecPacket(6, block.substr(0, block.size() - 1)), "Failed to get the level-0 payload data"},
      {fecPacket(6, std::string(block).replace(8, 1, "\x01")), "longer than what the FEC protects"},
      {fecPacket(6, std::string(block).replace(0, 1, "\x0F")), "shorter than its header"}};
  for (const auto &[packet, message] : cases) {
    Receiver receiver;
    EXPECT_THAT(receiver.feed({packet}), HasSubstr(message));
    EXPECT_TRUE(receiver.sorter.packetHistory.empty()) << message;
  }
}

TEST(FecSorter, ForgetsOldPacketsAcrossTheWrap) {
  Receiver receiver;
  const RTP::FECSorter &sorter = receiver.sorter;
  const std::string fec =
      fecPacket(64999, protect({datagram(1, 0, "a"), datagram(2, 0, "b")}).replace(2, 2, "\xFD\xE0"));
  receiver.feed(Strings(600, fec));
  EXPECT_EQ(sorter.fecPackets.size(), 500u);
  receiver.feedMedia(65000, 836);
  EXPECT_TRUE(sorter.fecPackets.empty());
  // The newest number is 65000 + 835 - 65536 = 299, and the 500 before it are kept, back to 65335.
  EXPECT_EQ(sorter.packetHistory.size(), 501u);
  EXPECT_TRUE(sorter.packetHistory.contains(65335) && sorter.packetHistory.contains(299));
}

TEST(FecSorter, LongMaskReachesAcrossTheWrap) {
  const std::string packet = fecPacket(1, fromHex("4000 ffff 00000000 0000 0000 c00000000001"));
  RTP::PacketFEC block;
  ASSERT_TRUE(block.initWithREDPacket(packet.data(), packet.size()));
  // The base is 65535, and 0x40 announces a 48-bit mask. Its bits 0, 1 and 47 are set, and the
  // last gives 65535 + 47 - 65536 = 46.
  EXPECT_THAT(block.coveredSeqNums, ElementsAre(0, 46, 65535));
  // A block that has been filled once refuses to be filled again.
  EXPECT_FALSE(block.initWithREDPacket(packet.data(), packet.size()));
}

TEST(FecSorter, ReportTellsTheDelaySinceTheSenderReport) {
  RTP::FECSorter sorter;
  sorter.lastNTP = 0xAABBCCDD;
  sorter.lastBootMS = Util::bootMS() - 1000;
  Strings reports;
  RTP::FECPacket::sendRTCP_RR(sorter, 1, 2, collectInto(reports), 3);
  EXPECT_EQ(reports[0].substr(0, 28), fromHex("81c90007 00000001 00000002 00000000 00000000 00000003 aabbccdd"));
  // The delay is counted in units of 1/65536 s, so 1000 ms make 65536. The upper bound allows for
  // the time that the test itself has taken.
  EXPECT_GE(Bit::btohl(&reports[0][28]), 65536u);
  EXPECT_LE(Bit::btohl(&reports[0][28]), (Util::bootMS() - sorter.lastBootMS) * 65.536);
}

} // namespace
