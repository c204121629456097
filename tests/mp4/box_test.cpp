/*
 * Checks boxes made of a size, a type and a payload, and containers that hold further boxes. The
 * tests turn on who owns the bytes: an owned box grows to fit a write, while a copy is a view that
 * writes through to the same bytes but cannot extend them. Inputs and expected results are literal
 * bytes, many of them with sizes that are too small, too large or close to overflow. Reads are
 * tried from files and from buffers, and lookups in containers by type and by number.
 */
#include "box_bytes.h"
#include "mp4/containers.h"
#include "mp4/fragment_boxes.h"

#include <memory>
#include <thread>

namespace MP4 {
namespace {

using namespace Testing;

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

File fileOf(std::string_view bytes) {
  File file(std::tmpfile(), std::fclose);
  // The rewind after writing is needed, since reading goes on from the file position.
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  return file;
}

// A size word of 1 says that the real size follows the type as 64 bits, so the header takes 16
// bytes instead of 8.
std::string longBox(const char *type, const std::string &payload) {
  return words({1}) + type + words({0, static_cast<int64_t>(16 + payload.size())}) + payload;
}

TEST(Box, OwnedBoxGrowsForWritesAndNonConstReads) {
  Box fresh;
  EXPECT_EQ(toHex(fresh.boxBytes()), "0000000800000000");
  EXPECT_EQ(std::as_const(fresh).getInt16(0), 0);
  EXPECT_EQ(fresh.boxedSize(), 8u);
  // The same read on a non-const owned box makes room for the value first, so the box grows from 8
  // to 10 bytes.
  EXPECT_EQ(fresh.getInt16(0), 0);
  EXPECT_EQ(fresh.boxedSize(), 10u);
  fresh.setInt32(7, 4);
  EXPECT_EQ(toHex(fresh.payloadBytes()), "0000000000000007");

  Box straddled = parse(box("test", "\xAA\xBB"));
  // A value that would run past the end is inserted whole, so bb moves behind it and the payload
  // becomes 2 + 4 = 6 bytes.
  straddled.setInt32(1, 1);
  EXPECT_THAT(straddled, IsBox("test", "aa 00000001 bb"));
  straddled.setInt8(1, SIZE_MAX - 4);
  // SIZE_MAX - 4 + 8 wraps round to 3, so a plain sum of position and width would pass for a place
  // inside the box.
  EXPECT_EQ(straddled.getInt64(SIZE_MAX - 4), 0u);
  EXPECT_EQ(straddled.payloadSize(), 6u);
}

TEST(Box, ViewWritesThroughButNeverGrows) {
  std::string bytes = box("test", words({1}));
  Box view(bytes.data(), false);
  view.setInt32(9, 0);
  view.setInt32(9, 4);
  EXPECT_EQ(view.getInt32(4), 0u);
  EXPECT_EQ(view.getString(4), nullptr);
  EXPECT_FALSE(view.getBox(4));
  EXPECT_EQ(bytes, box("test", words({9})));
  EXPECT_FALSE(Box::view(bytes.data(), bytes.size() - 1));

  // The view keeps the length it started with and hands it to copies, so a size word changed later
  // to 100 does not widen it beyond the 12 bytes.
  bytes[3] = 100;
  EXPECT_EQ(Box(view).boxedSize(), bytes.size());
}

TEST(Box, CopiesAreViewsAndMovesTakeTheBytes) {
  std::vector<TREX> boxes;
  // The vector reallocates as it grows and has to move its elements; copies would be views of
  // bytes that are then freed.
  for (uint32_t id = 0; id < 100; ++id) boxes.emplace_back(id);
  TREX view = boxes[7];
  view.setTrackID(70);
  EXPECT_EQ(boxes[7].getTrackID(), 70u);

  view = TREX(5);
  TREX &alias = view;
  view = alias;
  view = std::move(alias);
  view.copyFrom(alias);
  EXPECT_EQ(view.getTrackID(), 5u);

  Box parent = parse(box("moov", box("trak", "data")));
  // The right side is a view into the bytes that the left side owns, so they must last until the
  // assignment is done.
  parent = parent.boxAt(0);
  EXPECT_EQ(parent.boxBytes(), box("trak", "data"));
}

TEST(Box, TextStaysInsideTheBox) {
  Box text = parse(box("test", fromHex("68656c6c6f00 1122")));
  // The new text replaces the old one with its terminator, and the bytes behind move up.
  text.setString("abc", 0);
  EXPECT_THAT(text, IsBox("test", "61626300 1122"));

  Box counted = parse(box("test", "abc"));
  // The text has no terminator. A view cannot add one and gives null, while the owned box below
  // grows by a byte to hold it.
  EXPECT_EQ(Box(counted).getString(0), nullptr);
  Box(counted).setString("xyz", 0);
  EXPECT_EQ(counted.textAt(0), "abc");
  EXPECT_STREQ(counted.getString(0), "abc");
  counted = parse(box("test", "abc"));
  counted.setString("xyz", 0);
  EXPECT_THAT(counted, IsBox("test", "78797a00"));
}

TEST(Box, LargeSizeIsHonouredByViewsAndGrowth) {
  const auto parent = parse<MOOV>(box("moov", longBox("trak", box("tkhd")) + box("udta")));
  EXPECT_TRUE(parent.getChild<TRAK>().getChild("tkhd"));
  EXPECT_TRUE(parent.getChild("udta"));

  Box grown = parse(longBox("test", ""));
  grown.setInt32(5, 0);
  EXPECT_EQ(grown.boxBytes(), longBox("test", words({5})));
}

TEST(Box, ReadsWholeBoxesOnlyAndFailsWithoutChange) {
  // In turn: 12 of 16 bytes present, a size below the 8-byte header, a missing 64-bit size, a
  // 64-bit size below its 16-byte header, and a size of 2^32 + 16.
  for (std::string bad : {box("test", "12345678").substr(0, 12), words({7}) + "test....", words({1}) + "test",
                          words({1}) + "test" + words({0, 15}), words({1}) + "test" + words({1, 16})}) {
    Box target = parse(box("keep", "x"));
    const File file = fileOf(bad);
    const size_t size = bad.size();
    EXPECT_FALSE(target.read(file.get()));
    EXPECT_FALSE(target.read(bad));
    EXPECT_EQ(std::ftell(file.get()), 0);
    EXPECT_EQ(bad.size(), size);
    EXPECT_THAT(target, IsBox("keep", "78"));
  }

  // The last box has size 0, which means up to the end of the data; once read, it carries its real
  // size of 11. Each read from the buffer removes the box from its front.
  std::string buffer = longBox("long", "ab") + box("free") + words({0}) + "mdatxyz";
  const File file = fileOf(buffer);
  for (const std::string &expected : {longBox("long", "ab"), box("free"), box("mdat", "xyz")}) {
    Box fromFile, fromBuffer;
    EXPECT_EQ(readBoxType(file.get()), expected.substr(4, 4));
    ASSERT_TRUE(fromFile.read(file.get()) && fromBuffer.read(buffer));
    EXPECT_EQ(fromFile.boxBytes(), expected);
    EXPECT_EQ(fromBuffer.boxBytes(), expected);
  }
  EXPECT_EQ(readBoxType(file.get()), "erro");
  std::rewind(file.get());
  for (const bool skipped : {true, true, true, false}) EXPECT_EQ(skipBox(file.get()), skipped);
}

TEST(Container, WalkEndsAtTheFirstChildThatDoesNotFit) {
  // The bad child has 16 bytes left, so 17 is one too many. With -8, adding the header size would
  // wrap to 0, in 32 or in 64 bits. Sizes 0 and 7 still count as an entry, but getChildren does
  // not return them.
  const struct {
    std::string bad;
    uint32_t count;
  } cases[] = {{words({17}) + "trak", 1}, {words({-8}) + "trak", 1}, {words({1}) + "trak" + words({-1, -8}), 1},
               {words({0}) + "trak", 2},  {words({7}) + "trak", 2},  {words({1}) + "trak", 1}};
  for (const auto &[bad, count] : cases) {
    const auto moov = parse<MOOV>(box("moov", box("trak") + bad + box("udta")));
    EXPECT_EQ(moov.getChildren<TRAK>().size(), 1u) << toHex(bad);
    EXPECT_FALSE(moov.getChild("udta"));
    EXPECT_EQ(moov.getContentCount(), count);
  }
}

TEST(Container, AddressesChildrenByNumber) {
  MOOV moov;
  // Numbers 0 and 1 do not exist yet and are filled with empty "erro" boxes.
  moov.setContent(TRAK(), 2);
  moov.setContent(parse(box("udta", "x")), 0);
  // The appended box lies in the very bytes that grow for it, so its content has to survive the
  // growth.
  moov.append(moov.getContent(0));
  EXPECT_EQ(moov.payloadBytes(), box("udta", "x") + box("erro") + box("trak") + box("udta", "x"));
  EXPECT_FALSE(moov.getContent(5));
  EXPECT_EQ(moov.getContentCount(), 4u);
  // Asking for the number right behind the last child adds an empty one, while asking for a number
  // further on changes nothing.
  EXPECT_FALSE(moov.getContent(4));
  EXPECT_EQ(moov.getContentCount(), 5u);

  META meta;
  meta.setContent(TRAK(), 0);
  // The children of this container start after 4 bytes of its own.
  EXPECT_EQ(meta.payloadBytes(), words({0}) + box("trak"));
  EXPECT_TRUE(meta.getContent(0).isType("trak"));
}

TEST(Container, NotFoundBoxCannotBeChanged) {
  auto missing = MOOV().getChild<TFHD>();
  missing.setTrackID(3);
  EXPECT_FALSE(missing.reserve(0, 4, 0));
  EXPECT_EQ(missing.getTrackID(), 0u);
  EXPECT_THAT(missing, IsBox("erro", ""));
}

TEST(Container, EachThreadHasItsOwnLookupResult) {
  auto moov = parse<MOOV>(box("moov", box("trak") + box("udta")));
  const Box &mine = moov.getContent(0);
  std::thread([&] { EXPECT_TRUE(moov.getContent(1).isType("udta")); }).join();
  // With one result shared by all threads, the other thread's lookup would have turned this
  // reference into "udta".
  EXPECT_TRUE(mine.isType("trak"));
}

} // namespace
} // namespace MP4
