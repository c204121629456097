/*
 * Feeds text to a socket buffer and checks how it is cut into parts, how exact reads treat a
 * shortage, and how compaction merges small pieces. Appended text is cut after the splitter and at
 * 4096 bytes, while prepended text stays one part.
 */
#include "net/socket_buffer.h"

#include "base/resizeable_pointer.h"
#include "net/fixtures.h"

using testing::ElementsAre;

namespace {

// The buffer comes by value, so draining it leaves the caller's full. Emptying the front part has
// to bring size() down to zero in the end, or the loop would not stop.
std::vector<std::string> partsOf(Socket::Buffer buffer) {
  std::vector<std::string> parts;
  while (buffer.size()) parts.push_back(std::exchange(buffer.get(), ""));
  return parts;
}

TEST(SocketBuffer, CutsAfterTheSplitterAndAtThePartSize) {
  Socket::Buffer buffer;
  buffer.append("a\r\n\r\n" + std::string(5000, 'x'));
  buffer.prepend("first\nwhole");
  EXPECT_THAT(partsOf(buffer),
              ElementsAre("first\nwhole", "a\r\n", "\r\n", std::string(4096, 'x'), std::string(904, 'x')));
  // The 11 bytes of the prepended part, which does not end in the splitter, plus the 3 of "a\r\n".
  EXPECT_EQ(buffer.bytesToSplit(), 14u);

  buffer.clear();
  buffer.splitter = "--";
  buffer.append("a-b--c-");
  buffer.append("-d");
  buffer.splitter.clear();
  buffer.append("e\nf");
  EXPECT_THAT(partsOf(buffer), ElementsAre("a-b--", "c-", "-d", "e\nf"));
}

TEST(SocketBuffer, ExactReadsAreAllOrNothing) {
  Socket::Buffer buffer;
  EXPECT_FALSE(buffer.available(0));
  buffer.append("ab\ncdef");
  EXPECT_TRUE(buffer.available(0));
  EXPECT_EQ(buffer.remove(8), "");
  EXPECT_EQ(buffer.copy(4), "ab\nc");
  EXPECT_EQ(buffer.remove(5), "ab\ncd");
  EXPECT_EQ(buffer.size(), 1u);

  Util::ResizeablePointer out;
  // Only "ef" is left, so asking for three bytes takes nothing and leaves `out` empty.
  buffer.remove(out, 3);
  EXPECT_EQ(buffer.copy(out, 10), 2u);
  buffer.remove(out, 1);
  EXPECT_EQ(std::string(static_cast<const char *>(out), out.size()), "efe");
  buffer.skip(10);
  EXPECT_EQ(buffer.bytes(10), 0u);
}

TEST(SocketBuffer, CompactingKeepsTheBytesAndFailsWhenNothingMerges) {
  Socket::Buffer buffer;
  buffer.splitter.clear();
  const std::string bytes = Testing::randomBytes(6'000'000);
  for (size_t end = bytes.size(); end; end -= 1000) buffer.prepend(bytes.substr(end - 1000, 1000));
  ASSERT_TRUE(buffer.compact());
  // Nine pieces to a part: 666 * 9 = 5994, and one more part holds the last six.
  EXPECT_EQ(buffer.size(), 667u);
  EXPECT_FALSE(buffer.compact());
  EXPECT_TRUE(buffer.remove(bytes.size()) == bytes);
}

} // namespace
