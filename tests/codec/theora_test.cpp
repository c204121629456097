/*
 * Feeds handmade Theora packets to the header parser and compares its listings and single fields,
 * for the three header kinds, a frame, and comments whose counts and lengths claim more than the
 * packet holds.
 */
#include "codec/theora.h"

#include "support/files.h"

#include <gtest/gtest.h>

using namespace Testing;

namespace {

// The packet may be a temporary: it lives to the end of the full expression, which is where each
// test uses the header.
theora::header viewOf(const std::string &packet) { return {packet.data(), static_cast<uint32_t>(packet.size())}; }

} // namespace

TEST(Theora, DescribesEachKindOfPacket) {
  // The last two bytes are split by bits: FD58 is 111111 01010 11 000, giving 63, 10 and the pixel
  // format 3.
  const std::string identification =
      "\x80theora" + fromHex("030201 0014 000C 000140 0000B4 01 0C 00007530 000003E9 000004 000003 02 030D40 FD58");
  EXPECT_EQ(viewOf(identification).toPrettyString(),
            "Theora header\n  HeaderType: 0\n  VMAJ: 3\n  VMIN: 2\n  VREV: 1\n  FMBW: 20\n  FMBH: 12\n  PICH: 180\n"
            "  PICW: 320\n  PICX: 1\n  PICY: 12\n  FRN: 30000\n  FRD: 1001\n  PARN: 4\n  PARD: 3\n  CS: 2\n"
            "  NOMBR: 200000\n  QUAL: 63\n  KFGShift: 10\n");
  EXPECT_EQ(viewOf(identification).getPF(), 3);
  EXPECT_EQ(viewOf(identification).getVendor(), "");

  const std::string setup = "\x82theora" + fromHex("BE 68"); // five bits each: 30, 13
  EXPECT_EQ(viewOf(setup).toPrettyString(1), " Theora header\n   HeaderType: 2\n   NBITS: 30\n");
  EXPECT_EQ(viewOf(setup).getLFLIMS(1), 13);
  EXPECT_EQ(viewOf("@theora").toPrettyString(), "Theora Frame\n  FType: 1\n");
}

TEST(Theora, CommentsEndWithThePacketWhateverItClaims) {
  // Two real comments are followed by a length of 0x7FFFFFFF with nothing behind it. The listing
  // stops there whatever the count says, yet a count of 1 also hides the second comment.
  const auto withCount = [](const char *count) {
    return "\x81theora" +
           fromHex(std::string("03000000 616263") + count + "03000000 413D31 04000000 423D3232 FFFFFF7F");
  };
  EXPECT_EQ(
      viewOf(withCount("FFFFFFFF")).toPrettyString(),
      "Theora header\n  HeaderType: 1\n  Vendor: abc\n  User Comments (4294967295):\n    [0] A=1\n    [1] B=22\n");
  EXPECT_EQ(viewOf(withCount("03000000")).getUserComment(1), "B=22");
  EXPECT_EQ(viewOf(withCount("03000000")).getUserComment(2), "");
  EXPECT_EQ(viewOf(withCount("01000000")).getUserComment(1), "");
  EXPECT_EQ(viewOf(withCount("01000000")).getVMAJ(), 0);
  // The length 0xFFFFFFFE would wrap a 32-bit sum with the offset.
  EXPECT_EQ(viewOf("\x81theora\xFE\xFF\xFF\xFFxy").getVendor(), "");
}
