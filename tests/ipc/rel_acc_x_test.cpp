/*
 * Checks a table of fixed-size records that lives in plain bytes, from its binary layout to dumps
 * and copies between tables. A table gets its fields first, then its slot count, and is then
 * marked ready, which is what a reader attaching to the same bytes waits for. Record numbers keep
 * rising while the slots are reused, so record 4 of a three-slot table lies in slot 1. Results are
 * compared as literal bytes, log messages or text dumps, and nested tables go through the same
 * calls as outer ones.
 */
#include "base/threads.h"
#include "ipc/rel_acc_x.h"
#include "support/files.h"
#include "support/log.h"

#include <gmock/gmock.h>
#include <thread>

namespace {

using namespace Util::FieldType;
using Testing::fromHex;
using testing::HasSubstr;
using Testing::logOf;
using Util::RelAccX;

struct Column {
  const char *name;
  uint8_t type;
  uint32_t size = 0;
};

// The order matters: a ready table refuses further fields, and a reader may use the layout as soon
// as it sees the ready mark.
void layOut(RelAccX &table, std::initializer_list<Column> columns, uint32_t slots) {
  for (const Column &column : columns) table.addField(column.name, column.type, column.size);
  table.setRCount(slots);
  table.setReady();
}

/// A table with an area of its own.
struct Table : std::string, RelAccX {
  // The string base is built before the view, so data() is already valid here. The view keeps that
  // address, so the string must not be resized or reallocated afterwards. Passing false lets the
  // view attach to a blank area, where the one-argument form would wait for the ready mark.
  explicit Table(size_t size = 4096) : std::string(size, '\0'), RelAccX(data(), false) {}
  Table(std::initializer_list<Column> columns, uint32_t slots) : Table() { layOut(*this, columns, slots); }
};

TEST(RecordTable, HasItsBindingLayout) {
  Table table({{"status", UInt8}, {"pid", UInt64}}, 3);
  table.addRecords(3);
  table.deleteRecords(2);
  table.addRecords(2);
  table.setInt("pid", 0x0102, 4);
  // The numbers are little-endian: 3 slots of 1 + 8 = 9 bytes, 2 records deleted, 3 present,
  // records from byte 0x31 = 49, end position 5. A field starts with its name length times 8 plus
  // a size code, so "status" gives 6 * 8 + 1 = 0x31 and the fields fill bytes 36 to 48. Record 4
  // goes to slot 4 % 3 = 1, at byte 58, with its pid one byte further.
  EXPECT_EQ(table.substr(0, 67), fromHex("01 24 03000000 09000000 02000000 0200000000000000 03000000 3100"
                                         "0500000000000000 31 737461747573 10 19 706964 17"
                                         "00 0000000000000000 00 0201000000000000"));

  // The low three bits of a field's first byte tell how its size is stored: 2 for one byte (08), 3
  // for two (2C01 is 300), 5 for four (70110100 is 70000). Field z then starts at 8 + 300 = 308.
  Table sizes({{"x", String, 8}, {"y", Raw, 300}, {"z", Packed, 70000}}, 0);
  EXPECT_EQ(sizes.substr(36, 16), fromHex("0A783008 0B79402C01 0D7A5070110100"));
  const RelAccX reader(sizes.data());
  EXPECT_EQ(reader.getFieldData("z").offset, 308u);
  EXPECT_EQ(reader.getFieldData("z").size, 70000u);
}

// Each row stores -2. The zero byte that ends each expected text lies behind the field and shows
// that the write stays inside it. The rows for 0x14 and String expect nothing stored and a read of
// 0.
TEST(RecordTable, IntegersFollowTheirWidthAndSign) {
  const struct {
    uint8_t type;
    const char *stored;
    uint64_t read;
  } cases[] = {{UInt8, "FE00", 0xFE},
               {UInt16, "FEFF00", 0xFFFE},
               {UInt24, "FFFFFE00", 0xFFFFFE},
               {UInt32, "FEFFFFFF00", ~1u},
               {Int8, "FE00", ~1ull},
               {Int16, "FEFF00", ~1ull},
               {Int24, "FFFFFE00", 0xFFFFFE},
               {Int32, "FEFFFFFF00", ~1ull},
               {Int64, "FEFFFFFFFFFFFFFF00", ~1ull},
               {0x14, "0000000000", 0},
               {String, "00", 0}};
  for (const auto &[type, stored, read] : cases) {
    Table table({{"v", type}}, 1);
    table.setInt("v", -2);
    EXPECT_EQ(table.substr(table.getOffset(), fromHex(stored).size()), fromHex(stored)) << int(type);
    EXPECT_EQ(table.getInt("v"), read) << int(type);
  }
}

// A string field keeps its last byte for the terminator, so 8 bytes hold 7 characters, while a raw
// field uses all 4 and gets no terminator. A shorter write leaves the old tail in place: "xy" over
// "abcdefg" gives "xy", a zero, then "defg". The 13th byte belongs to the next slot and must stay
// zero.
TEST(RecordTable, TextsAreCutToTheirField) {
  Table table({{"text", String, 8}, {"raw", Raw, 4}}, 2);
  table.addRecords(1);
  table.setString("text", "abcdefghij");
  table.setString("raw", "123456");
  EXPECT_EQ(table.getString("text"), "abcdefg");
  table.getFieldAccX("text").set("xy");
  table.setString("raw", "..");
  EXPECT_EQ(table.substr(table.getOffset(), 13), std::string("xy\0defg\0..34\0", 13));
  EXPECT_EQ(table.getSize("text"), 2u);
  EXPECT_EQ(table.getSize("raw", 1), 0u);
  EXPECT_EQ(table.getPointer("missing"), nullptr);
}

TEST(RecordTable, RefusesMisuseAndChangesNothing) {
  Table ready({{"n", UInt8}}, 4), blank;
  ready.addRecords(4);
  // Joins the bytes of both tables, so that one comparison after all the misuse covers every
  // header, field and record.
  const std::string before = ready + blank;
  const std::pair<std::function<void()>, const char *> cases[] = {
      {[&] { ready.addField("m", UInt8); }, "non-writeable memory area"},
      {[&] { blank.addField(std::string(32, 'n'), UInt8); }, "(32 chars)"},
      {[&] { blank.addField("n", Nested); }, "mandatory-size field without size"},
      {[&] { ready.setReady(); }, "pre-existing state"},
      {[&] { ready.setInt("m", 1); }, "Setting non-existent integer m"},
      {[&] { ready.setString("n", "x"); }, "Setting non-string data type"},
      {[&] { EXPECT_FALSE(ready.addRecords(1)); }, "Exceeding recordCount (5 [4 + 1 - 0] > 4)"},
  };
  for (const auto &[misuse, message] : cases) EXPECT_THAT(logOf(misuse), HasSubstr(message));
  EXPECT_EQ(ready + blank, before);
  // Deleting more records than are present ends the process, so this runs as a death test in a
  // child process and the table here keeps its state.
  EXPECT_EXIT(ready.deleteRecords(5), testing::ExitedWithCode(1), "Depleting recordCount!");
}

TEST(RecordTable, CountsRightWhereverItsCountersLie) {
  // The writer reads back its own counters without the lock, which matters where one crosses a cache line.
  constexpr uint64_t kFar = 0x0102030405060708;
  // Moving the table through all 64 offsets puts each counter across a cache line at some of them:
  // the deleted count at byte 14 for offsets 43 to 49, the end position at byte 28 for offsets 29
  // to 35. The bytes of kFar all differ, so a mix of old and new parts would show in the sums.
  for (size_t offset = 0; offset < 64; ++offset) {
    alignas(64) char area[256] = {};
    RelAccX table(area + offset, false);
    layOut(table, {{"n", UInt8}}, 3);
    table.setDeleted(kFar);
    table.setEndPos(kFar);
    ASSERT_TRUE(table.addRecords(2));
    EXPECT_FALSE(table.isFull());
    ASSERT_TRUE(table.addRecords(1));
    EXPECT_TRUE(table.isFull());
    table.deleteRecords(2);
    EXPECT_FALSE(table.isFull());
    EXPECT_EQ(table.getDeleted(), kFar + 2) << "at " << offset;
    EXPECT_EQ(table.getEndPos(), kFar + 3) << "at " << offset;
    EXPECT_EQ(table.getPresent(), 1u) << "at " << offset;
    EXPECT_EQ(table.getStartPos(), 2u) << "at " << offset;
  }
}

TEST(RecordTable, ReadsForeignAndBrokenFieldLists) {
  Table table({{"long enough for both", UInt8}}, 1);
  // Writes 12 bytes over the field list: a has the 3-byte size 000102 = 258, b takes its size from
  // its type and so starts at 258, and c announces a 4-byte size that is not there. The
  // replacement is as long as what it replaces, which keeps the view's address valid.
  table.replace(36, 12, fromHex("0C 61 40 000102  09 62 13  0D 63 40"));
  // Records now start at 48, right behind the 12 bytes, which is where the field list ends for a
  // reader.
  table[26] = 48;
  const RelAccX view(table.data());
  EXPECT_EQ(view.getFieldData("b").offset, 0x102u) << "a 3-byte size is big-endian";
  EXPECT_FALSE(view.hasField("c")) << "its size lies behind the list";

  table[1] = 10;
  EXPECT_THAT(logOf([&] { EXPECT_TRUE(RelAccX(table.data()).isExit()); }), HasSubstr("Invalid field offset: 10"));
  // A view of no area reports exit and reload but not ready, and its numbers read as 0, so a loop
  // that polls it comes to an end.
  const RelAccX none(nullptr);
  EXPECT_TRUE(none.isExit() && none.isReload() && !none.isReady());
  EXPECT_EQ(none.getEndPos() + none.getInt(view.getFieldData("b")), 0u);
}

TEST(RecordTable, AReaderWaitsForTheLayoutAndSeesWholeRecords) {
  constexpr uint32_t kRecords = 20'000;
  // A record takes 5 + 8 = 13 bytes, and 100 bytes are enough for the header and field list. With
  // one slot per record none is reused, so the writer never overwrites what the reader has yet to
  // check.
  Table table(kRecords * 13 + 100);
  const std::jthread reader([area = table.data()] {
    const RelAccX view(area);
    ASSERT_TRUE(view.isReady());
    for (uint64_t record = 0; record < kRecords; ++record) {
      while (!view.isRecordAvailable(record)) std::this_thread::yield();
      ASSERT_EQ(view.getInt("wide", record), ~record);
    }
  });
  // The 5-byte field in front keeps the 8-byte values off their natural alignment, so many of them
  // cross a cache line.
  layOut(table, {{"odd", Raw, 5}, {"wide", UInt64}}, kRecords);
  for (uint64_t record = 0; record < kRecords; ++record) {
    // The value must be stored before the record is counted: the reader takes a counted record as
    // complete.
    table.setInt("wide", ~record, record);
    table.addRecords(1);
  }
}

TEST(RecordTable, AStoppedWaitLeavesTheViewUnattached) {
  Table table;
  const int pid = Util::startThread([&] { EXPECT_TRUE(RelAccX(table.data()).isExit()); });
  Util::stopThread(pid);
  // The limit is a second shorter than the wait's own timeout, so the thread can end in time only
  // because it was stopped.
  EXPECT_TRUE(Util::waitForThread(pid, RelAccX::kReadyTimeoutMs - 1000));
}

/// Two present records behind a deleted one, each with a nested ring that has wrapped.
struct Rings : Table {
  Rings() : Table({{"zeta", UInt64}, {"ring", Nested, 200}, {"name", String32}}, 2) {
    addRecords(1);
    deleteRecords(1);
    addRecords(2);
    for (const uint64_t record : {1, 2}) {
      // The value needs more than 16 bits, so copying it into a narrower field shows: 0x10001
      // becomes 1 in a UInt16.
      setInt("zeta", 0x10000 + record, record);
      setString("name", "r" + std::to_string(record), record);
      RelAccX ring = nested(getFieldData("ring"), record);
      layOut(ring, {{"v", Int16}}, 4);
      ring.addRecords(3);
      ring.deleteRecords(3);
      ring.addRecords(record);
      for (uint64_t i = 0; i < record; ++i) ring.setInt("v", -10 * record - i, 3 + i);
    }
  }
};

// Records 1 and 2 arrive as 0 and 1, and a target laid out with 0 slots ends up with 2. A nested
// table keeps its own numbering, so its entries still start at 3. A target with too few slots
// takes nothing at all, not even the first record.
TEST(RecordTable, FlowsThePresentRecordsByFieldName) {
  const Rings source;
  Table target({{"zeta", UInt16}, {"ring", Nested, 100}}, 0), tooSmall({{"zeta", UInt16}}, 1);
  EXPECT_THAT(logOf([&] { target.flowFrom(source); }), HasSubstr("Field name in source but not in target"));
  EXPECT_EQ(target.toCompactString(), "RelAccX: 2 x 102b @49 (#0 - #1)\n"
                                      "  #0: ring:   RelAccX: 4 x 2b @39 (#3 - #3)\n"
                                      "    #3: v: -10, \n"
                                      "zeta: 1, \n"
                                      "  #1: ring:   RelAccX: 4 x 2b @39 (#3 - #4)\n"
                                      "    #3: v: -20, \n"
                                      "    #4: v: -21, \n"
                                      "zeta: 2, \n");
  EXPECT_THAT(logOf([&] { tooSmall.flowFrom(source); }), HasSubstr("(2 records, 1 available)"));
  EXPECT_EQ(tooSmall.getEndPos(), 0u);
}

TEST(RecordTable, AMinimalCopyKeepsNestedTablesInTheLeastRoom) {
  // The exact room needed: 36 header bytes and 19 of field list give 55, and a record takes 8 for
  // zeta, 32 for name and 43 for ring. The ring is sized for the larger of the two, 39 + 2 entries
  // of 2 bytes, and its entries are numbered from 0 again.
  Table copy(55 + 2 * 83);
  copy.minimalFrom(Rings());
  EXPECT_EQ(RelAccX(copy.data()).toPrettyString(1), " RelAccX: 2 x 83b @55 (#0 - #1)\n"
                                                    "   #0:\n"
                                                    "     name: r1\n"
                                                    "     ring: Nested RelAccX:\n"
                                                    "       RelAccX: 1 x 2b @39 (#0 - #0)\n"
                                                    "         #0: v: -10, \n"
                                                    "     zeta: 65537\n"
                                                    "   #1:\n"
                                                    "     name: r2\n"
                                                    "     ring: Nested RelAccX:\n"
                                                    "       RelAccX: 2 x 2b @39 (#0 - #1)\n"
                                                    "         #0: v: -20, \n"
                                                    "         #1: v: -21, \n"
                                                    "     zeta: 65538\n");
}

TEST(RecordTable, ADumpShortensRawBytesAndNotesAnEmptyRing) {
  Table table({{"raw", Raw, 200}}, 1);
  EXPECT_THAT(table.toPrettyString(), testing::StartsWith("(Note: deleted count (0) >= total count (0))\n"));
  table.addRecords(1);
  table.setString("raw", "\xAB");
  // Of the 200 bytes only the first 17 are printed, the one that was set and 16 zeros.
  EXPECT_THAT(table.toPrettyString(), testing::ContainsRegex("raw: 0xab (0x00 ){16}\n"));
}

} // namespace
