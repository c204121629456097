/*
 * Packs JSON text, or spells packed bytes out in hexadecimal, and reads them back through Scan:
 * lookups by name and position, conversions, the text dump and the check for completeness.
 * scanOf() passes on a bare pointer and length, so the tests keep the bytes in a string or vector
 * while a Scan reads them. The last two tests feed data cut short at every length and arrays
 * opened a million deep, which must give empty or failed results rather than a crash.
 */
#include "stream/kxsc_scan.h"

#include "base/json.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace KXSC {
namespace {

using Testing::fromHex;

std::string packed(std::string_view json) { return JSON::fromString(json).toPacked(); }
Scan scanOf(const std::string &bytes) { return {bytes.data(), bytes.size()}; }

TEST(Scan, FindsMembersAndElementsBehindNestedValues) {
  const std::string bytes = packed(R"({"a":{"x":[1,{"y":null}]},"b":[7,"two",2.5],"c":"text"})");
  const Scan scan = scanOf(bytes);
  EXPECT_EQ(scan.getSize(), 3u);
  EXPECT_EQ(scan.getMember("c").getString(), "text");
  EXPECT_EQ(scan.getIndiceName(1), "b");
  EXPECT_EQ(scan.getIndice(1).getIndice(2).asDouble(), 2.5);
  EXPECT_FALSE(scan.getMember("b").getIndice(3));
  EXPECT_FALSE(scan.getMember("b").hasMember(""));
  EXPECT_FALSE(scan.hasMember("x"));
  EXPECT_EQ(scan.asJSON().toPacked(), bytes);
  EXPECT_EQ(skipKXSC(bytes.data(), bytes.data() + bytes.size()), bytes.data() + bytes.size());

  std::string visited;
  // An object or array converts to empty text, so a and b add only their names, while c adds
  // "ctext".
  scan.forEachMember([&](const Scan &value, const std::string &name) { visited += name + value.asString(); });
  EXPECT_EQ(visited, "abctext");
}

TEST(Scan, TheFirstOfTwoEqualNamesWinsUntilItIsBlanked) {
  std::string bytes = fromHex("FF 0001 61 02 00000001 31 0001 61 02 00000001 32 0000EE");
  Scan scan = scanOf(bytes);
  EXPECT_FALSE(scan.isObject());
  EXPECT_EQ(scan.getMember("a").asInt(), 1);
  scan.nullMember("a");
  EXPECT_EQ(scan.getMember("a").asInt(), 2);
  // Blanking overwrites the name with zero bytes and keeps its length, so the member still counts
  // and its name is now one zero byte.
  EXPECT_EQ(scan.getSize(), 2u);
  EXPECT_EQ(scan.getIndiceName(0), std::string(1, '\0'));
}

TEST(Scan, Converts) {
  // Text converts as a whole number even when a double is asked for: "2.5" gives 2, "0x1F" gives
  // 31 and "010", read as octal, gives 8. An array is true as soon as it has an element, even a
  // zero.
  const struct {
    const char *json;
    int64_t integer;
    double real;
    bool flag;
    const char *text;
  } cases[] = {{R"("0x1F")", 31, 31, true, "0x1F"},
               {R"("010")", 8, 8, true, "010"},
               {R"("2.5")", 2, 2, true, "2.5"},
               {R"("")", 0, 0, false, ""},
               {"-1", -1, -1, true, "-1"},
               {"-2.5", -2, -2.5, true, "-2.5"},
               {"null", 0, 0, false, "null"},
               {"1234567.5", 1234567, 1234567.5, true, "1.23457e+06"},
               {"[]", 0, 0, false, ""},
               {"[0]", 0, 0, true, ""}};
  for (const auto &[json, integer, real, flag, text] : cases) {
    SCOPED_TRACE(json);
    // The digits after the value must not leak into it: text "010" read past its end would become
    // "01099".
    const std::string bytes = packed(json) + "99";
    EXPECT_EQ(scanOf(bytes).asInt(), integer);
    EXPECT_EQ(scanOf(bytes).asDouble(), real);
    EXPECT_EQ(scanOf(bytes).asBool(), flag);
    EXPECT_EQ(scanOf(bytes).asString(), text);
  }
}

TEST(Scan, DumpsText) {
  const auto dump = [](const std::string &bytes) { return scanOf(bytes).toPrettyString(); };
  EXPECT_EQ(dump(packed(R"({"a":1,"b":["x",[]]})")), "{\n  \"a\": 1,\n  \"b\": [\n    \"x\",\n    [\n\n    ]\n  ]\n}");
  EXPECT_EQ(dump(JSON::Value(std::string(251, 'x')).toPacked()), "\"251 bytes of data\"");
  EXPECT_EQ(dump(fromHex("E0 0009 61")), "{\n}//walked out of object here");
  EXPECT_EQ(dump(fromHex("E0 0001 61 77 0000EE")), "{\n  \"a\": Error}//could not locate next object");
  EXPECT_EQ(string_escape("A\n\x7F\""), R"("A\n\u007F\"")");
}

TEST(Scan, NeverReadsPastACut) {
  const std::string whole = packed(R"({"first":[1,2.5,{"x":"yz"}],"last":"text"})");
  EXPECT_TRUE(scanOf(whole).isComplete());
  for (size_t length = 0; length < whole.size(); ++length) {
    // A copy that ends exactly at the cut, so that a read beyond it leaves the allocation, where a
    // memory checker can notice it.
    const std::vector<char> cut(whole.begin(), whole.begin() + length);
    const Scan scan(cut.data(), length);
    EXPECT_FALSE(scan.isComplete()) << length;
    // The last three bytes only close the outer object, so "text" is already whole without them.
    EXPECT_EQ(scan.getMember("last").asString(), length < whole.size() - 3 ? "" : "text") << length;
    scan.toPrettyString();
  }
  EXPECT_EQ(Scan(whole.data(), whole.find("last") + 2).getSize(), 0u);
}

TEST(Scan, SurvivesEndlessNesting) {
  // Arrays that open and never close: recursion without a limit on its depth would go a million
  // calls deep here.
  const std::string bytes(1'000'000, PackedArray);
  EXPECT_FALSE(scanOf(bytes).isComplete());
  EXPECT_EQ(skipKXSC(bytes.data(), bytes.data() + bytes.size()), nullptr);
  EXPECT_LT(scanOf(bytes).toPrettyString().size(), bytes.size());
}

} // namespace
} // namespace KXSC
