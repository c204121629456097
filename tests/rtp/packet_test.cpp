/*
 * Checks RTP::Packet against bytes written out by hand: reading a header from a view, refusing
 * headers that do not fit, and counting what was sent for a sender report.
 */
#include "fixtures.h"

#include "base/bitfields.h"
#include "base/timing.h"

using namespace Testing;
using testing::HasSubstr;

namespace {

TEST(RtpPacket, ViewSkipsSourcesExtensionAndPadding) {
  // 0xb2 is version 2 with padding, an extension and two sources. The header is thus 12 + 8 + 8 =
  // 28 bytes, the extension being four bytes plus one word. The last byte, 2, counts itself among
  // the padding, which leaves three bytes of payload.
  const std::string bytes = fromHex("b2e1 0102 00000304 11223344 aaaaaaaa bbbbbbbb bede0001 cccccccc 414243 0002");
  const RTP::Packet view = viewOf(bytes);
  EXPECT_EQ(std::string(view.getPayload(), view.getPayloadSize()), "ABC");
  EXPECT_EQ(view.toString(),
            "33b RTP packet (marked) payload type 97, #258, @772 (28b header, 3b payload, 2b padding)");

  RTP::Packet copy = view;
  copy.setSequence(65535);
  copy.increaseSequence();
  EXPECT_EQ(copy.getSequence(), 0u);
  EXPECT_EQ(view.getSequence(), 258u);
}

TEST(RtpPacket, HeadersAndPaddingThatDoNotFitLeaveNoPayload) {
  // The first five rows end inside the header: the second is one byte short of twelve, the fifth
  // announces 0xffff extension words. The last has a whole header, but its padding count of 255
  // exceeds the two bytes present.
  const std::pair<const char *, bool> cases[] = {{"", false},
                                                 {"8060 0001 00000000 112233", false},
                                                 {"8160 0001 00000000 11223344 aabb", false},
                                                 {"9060 0001 00000000 11223344 bede", false},
                                                 {"9060 0001 00000000 11223344 bedeffff 00", false},
                                                 {"8060 0001 00000000 11223344", true},
                                                 {"a060 0001 00000000 11223344 41ff", true}};
  for (const auto &[hex, whole] : cases) {
    const std::string bytes = fromHex(hex);
    EXPECT_EQ(viewOf(bytes).checkHeader(), whole) << hex;
    EXPECT_THAT(logOf([&] { EXPECT_EQ(viewOf(bytes).getPayloadSize(), 0u); }), HasSubstr("more padding than payload"));
  }
}

TEST(RtpPacket, SenderReportCountsWholePackets) {
  RTP::Packet packet(97, 1, 0x100000005, 0xAABBCCDD, 1);
  Strings sent;
  packet.sendData(collectInto(sent), "abc", 3, "PCM");
  EXPECT_EQ(sent[0], fromHex("81e1 0000 00000005 aabbccdd 00000000 616263"));
  packet.sendNoPacket(10);
  // The sequence given as 1 went out as 0 and each send adds one, also the one that sends no
  // bytes.
  EXPECT_EQ(packet.getSequence(), 2u);

  packet.setTimestamp(7);
  const uint64_t before = Util::getNTP();
  packet.sendRTCP_SR(collectInto(sent));
  EXPECT_GE(Bit::btohll(&sent[1][8]), before);
  // The clock time is cut out after its check, as it varies. The byte count 0x2d is 45: 19 for the
  // sent packet, and 16 of header plus 10 for the one that was only counted.
  EXPECT_EQ(sent[1].erase(8, 8), fromHex("80c80006 aabbccdd 00000007 00000002 0000002d"));
}

} // namespace
