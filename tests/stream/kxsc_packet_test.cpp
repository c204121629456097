/*
 * Builds, reads, edits and receives packets in their binary layout and compares them byte for byte
 * with two hand-written samples, kPlain and kFull. Packet either owns its bytes or borrows them,
 * and edits apply only to owned bytes in the known layout. The media packet functions write and
 * read the same layout directly in a caller's page. The last part sends the samples over a socket
 * pair to check that a packet is put together from single bytes.
 */
#include "stream/kxsc_packet.h"

#include "kxsc_fixtures.h"
#include "net/socket.h"
#include "support/files.h"

#include <sys/socket.h>
#include <thread>

namespace KXSC {
namespace {

using testing::HasSubstr;
using namespace Testing;

// Four bytes of magic are followed by the number of bytes after the first eight (1E is 30, so 38
// in total), the track and the time. Then come the named members, each with a two-byte name
// length, a type byte and its value.
const std::string kPlain =
    fromHex("4B585032 0000001E 00000001 00000000000003E8 E0 0004 64617461 02 00000003 616263 0000EE");
const std::string kFull = fromHex("4B585032 00000051 00000001 00000000000003E8 E0"
                                  "0006 6F6666736574 01 FFFFFFFFFFFFFFD8 0004 62706F73 01 0000000000000400"
                                  "0008 6B65796672616D65 01 0000000000000001 0004 64617461 02 00000003 616263 0000EE");

Packet load(const std::string &bytes, bool noCopy = false) { return {bytes.data(), uint32_t(bytes.size()), noCopy}; }
std::string bytesOf(const Packet &packet) { return {packet.getData(), packet.getDataLen()}; }

TEST(Packet, BuildsAndReadsTheStoredLayout) {
  Packet packet;
  packet.genericFill(1000, 0, 1, "abc", 3, 0, false);
  EXPECT_EQ(bytesOf(packet), kPlain);
  packet.genericFill(1000, -40, 1, packet.getScan().getMember("data").getString().data(), 3, 1024, true);
  EXPECT_EQ(bytesOf(packet), kFull);
  EXPECT_EQ(packet.toSummary(), "1@1000: 3 bytes (keyframe)");
  EXPECT_EQ(packet.toJSON().toString(),
            R"({"bpos":1024,"data":"abc","keyframe":1,"offset":-40,"time":1000,"trackid":1})");
  EXPECT_EQ(packet.getDataStringLen(), 3u);

  packet.genericFill(1, 0, 1, nullptr, 0, 0, false);
  EXPECT_TRUE(packet.hasMember("data"));
  // A null pointer with length 0 gives an empty data member, but a real pointer with length 0 is
  // refused. So is a length that exceeds 32 bits once the framing is added.
  packet.genericFill(1, 0, 1, "abc", 0, 0, false);
  EXPECT_FALSE(packet);
  packet.genericFill(1, 0, 1, "abc", UINT32_MAX - 10, 0, false);
  EXPECT_FALSE(packet);
}

TEST(MediaPacket, IsWrittenIntoAndReadFromAPageInPlace) {
  const MediaInfo info{.time = 1000, .offset = -40, .track = 1, .bpos = 1024, .keyframe = true};
  std::string page(mediaPacketSize(info, 3) + 8, '\0');
  // The page has 8 bytes to spare over a payload of 3, so 12 is one byte too many.
  EXPECT_FALSE(writeMediaPacket(page, info, 12));
  std::ranges::copy(std::string_view("abc"), writeMediaPacket(page, info, 3).value().begin());

  const MediaPacketView view = readMediaPacket(page).value();
  EXPECT_EQ(view.bytes, kFull);
  EXPECT_EQ(std::tie(view.time, view.offset, view.track, view.bpos, view.keyframe),
            std::tuple(1000, -40, 1, 1024, true));
  EXPECT_EQ(view.data.data(), &page[page.find("abc")]);
  EXPECT_FALSE(readMediaPacket(std::string_view(page).substr(view.bytes.size())));
  for (size_t length = 0; length < kFull.size(); ++length) EXPECT_FALSE(readMediaPacket(kFull.substr(0, length)));
}

TEST(MediaPacket, MayHaveItsMembersInAnyOrder) {
  const std::string bytes =
      JSON::fromString(R"({"trackid":2,"time":5,"data":"x","offset":7,"keyframe":1})").toNetPacked();
  const MediaPacketView view = readMediaPacket(bytes).value();
  EXPECT_EQ(std::tie(view.time, view.offset, view.keyframe, view.data), std::tuple(5, 7, true, "x"));
}

TEST(Packet, IsEditedInPlace) {
  Packet packet = load(kFull);
  // The member is renamed to "Keyframe" instead of removed, so nothing moves and setting the flag
  // again restores the same bytes.
  packet.setKeyFrame(false);
  EXPECT_FALSE(packet.hasMember("keyframe"));
  EXPECT_TRUE(packet.hasMember("Keyframe"));
  packet.setKeyFrame(true);
  EXPECT_EQ(bytesOf(packet), kFull);

  packet.appendNal("12345", 5);
  packet.upgradeNal("678", 3);
  packet.appendData("!", 1);
  packet.setTime(7);
  Packet expected;
  // The NAL of 5 bytes grows to 8 and its length prefix is rewritten, which gives 3 + 4 + 8 + 1 =
  // 16 bytes. The literal is split after \x08 because the digits that follow would otherwise be
  // read as part of the escape.
  expected.genericFill(7, -40, 1,
                       "abc\0\0\0\x08"
                       "12345678!",
                       16, 1024, true);
  EXPECT_EQ(bytesOf(packet), bytesOf(expected));
  // The plain byte appended after the NAL ended it, so there is no open NAL to extend.
  EXPECT_THAT(logOf([&] { packet.upgradeNal("9", 1); }), HasSubstr("PrevNalSize state not correct"));
  EXPECT_EQ(bytesOf(packet), bytesOf(expected));
}

TEST(Packet, GrowsByItsOwnBytes) {
  Packet packet = load(kFull);
  // The source is the packet's own buffer, so its bytes have to survive the growth that makes room
  // for them.
  packet.appendNal(packet.getData(), packet.getDataLen());
  EXPECT_EQ(packet.getScan().getMember("data").getString(), "abc" + std::string(c32(kFull.size()), 4) + kFull);
}

TEST(Packet, RefusedEditsChangeNothing) {
  // Byte 23 is the first letter of "offset"; changing it yields a member name the editor does not
  // know.
  const std::string unknownMember = std::string(kFull).replace(23, 1, "x");
  for (const auto &[bytes, borrowed] : {std::pair(kFull, true), {unknownMember, false}, {kFull.substr(0, 40), false}}) {
    const std::string before = bytes;
    Packet packet = load(bytes, borrowed);
    packet.setKeyFrame(false);
    packet.appendData("x", 1);
    packet.appendNal("x", 1);
    packet.upgradeNal("x", 1);
    EXPECT_EQ(bytesOf(packet), before);
  }
  EXPECT_THAT(logOf([] { load(kPlain).setKeyFrame(true); }), HasSubstr("field not found"));
}

TEST(Packet, JudgesWhatItLoads) {
  const struct {
    std::string bytes;
    bool keepsBytes, valid;
    const char *log;
  } cases[] = {{kPlain + "trailing", true, true, ""},
               {kPlain.substr(0, 30), true, false, ""},
               {fromHex("4B585032 FFFFFFFC 00"), true, false, ""},
               {"KXzz1234", true, false, "invalid header"},
               {"KX", true, false, "size < 4"},
               {"GET / HTTP", false, false, ""},
               {std::string(8, '\0'), false, false, ""}};
  for (const auto &test : cases) {
    SCOPED_TRACE(toHex(test.bytes));
    // A copy of exactly this length means that a read past the end leaves the allocation instead
    // of finding a string's terminator.
    const std::vector<char> exact(test.bytes.begin(), test.bytes.end());
    Packet packet;
    EXPECT_THAT(logOf([&] { packet.reInit(exact.data(), exact.size(), true); }), HasSubstr(test.log));
    EXPECT_EQ(packet.getData() != nullptr, test.keepsBytes);
    EXPECT_EQ(bool(packet), test.valid);
    EXPECT_EQ(bool(packet.getScan()), test.valid);
  }
  // Length 0 takes the size from the header, so "more" is not counted.
  EXPECT_EQ(Packet((kPlain + "more").data(), 0).getDataLen(), kPlain.size());
}

TEST(Packet, CopiesOwnedBytesAndSharesBorrowedOnes) {
  const Packet owning = load(kPlain), borrowing = load(kFull, true);
  Packet packet = owning;
  EXPECT_NE(packet.getData(), owning.getData());
  packet = borrowing;
  EXPECT_EQ(packet.getData(), kFull.data());
  // Renumbering works on a separate copy: the borrowed original still reports track 1 on the next
  // line.
  EXPECT_EQ(Packet(borrowing, 7).getTrackId(), 7u);
  EXPECT_EQ(Packet(borrowing, kNoTrack).getTrackId(), 1u);

  Packet lender = owning;
  const Packet loan(lender.getData(), lender.getDataLen(), true);
  // `loan` points into the buffer that this assignment replaces, so the bytes must be copied
  // before that buffer is released.
  lender = loan;
  EXPECT_EQ(bytesOf(lender), kPlain);
}

/// The packets read from a peer that sends `bytes` one at a time and then hangs up.
std::vector<std::string> receiveAll(const std::string &bytes) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  std::jthread peer([&] {
    Socket::Connection out(ends[1]);
    for (const char byte : bytes) out.SendNow(&byte, 1);
  });
  Socket::Connection in(ends[0]);
  std::vector<std::string> packets;
  Packet packet;
  for (packet.reInit(in); packet; packet.reInit(in)) packets.push_back(bytesOf(packet));
  return packets;
}

TEST(Packet, IsAssembledFromAConnection) {
  // The third packet is cut off after 50 bytes, so it is not delivered and the loop ends with two.
  EXPECT_THAT(receiveAll(kFull + kPlain + kFull.substr(0, 50)), testing::ElementsAre(kFull, kPlain));
  EXPECT_THAT(receiveAll(fromHex("4B585032 FFFFFF00 00")), testing::IsEmpty());
  EXPECT_THAT(logOf([] { receiveAll("GET / HT"); }), HasSubstr("Invalid KXSC Packet header encountered (47455420)"));
}

} // namespace
} // namespace KXSC
