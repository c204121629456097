/*
 * Exercises the JSON value class in memory: conversions between types, access that creates
 * members, edits whose source lies inside their target, comparison, merging, removal and
 * iteration. Results are mostly compared as text, which shows members in key order whatever order
 * they were written in.
 */
#include "base/json.h"
#include "support/log.h"

#include <gmock/gmock.h>

namespace {

using JSON::fromString;
using JSON::Value;
using testing::HasSubstr;

TEST(JsonValue, ConvertsEveryType) {
  const struct {
    Value value;
    int64_t integer;
    double number;
    const char *text;
    // Truth follows its own rules. The string "0" is true because it isn't empty, and true itself
    // is 0 as a number. UINT64_MAX is held as a signed integer and so reads as -1, while 1e300 is
    // clamped to INT64_MAX.
    bool truth;
  } cases[] = {{{}, 0, 0, "", false},
               {true, 0, 0, "true", true},
               {UINT64_MAX, -1, -1, "-1", true},
               {-3.9, -3, -3.9, "-3.9", true},
               {1e300, INT64_MAX, 1e300, "1e+300", true},
               {" +42.5kb", 42, 42.5, " +42.5kb", true},
               {"0", 0, 0, "0", true},
               {fromString("[]"), 0, 0, "[]", false},
               {fromString("[7]"), 0, 0, "[7]", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value.asInt(), c.integer);
    EXPECT_EQ(c.value.asDouble(), c.number);
    EXPECT_EQ(c.value.asString(), c.text);
    EXPECT_EQ(c.value.asBool(), c.truth);
  }
}

TEST(JsonValue, OnlyModifyingAccessCreatesThings) {
  Value value = 5;
  EXPECT_EQ(&std::as_const(value)["a"][3], &JSON::nullObj);
  EXPECT_EQ(value, 5);
  // This reference must survive a thousand insertions at the front and the removal of all but the
  // last three elements. Its element moves from index 2 to 1002 and back to 2 without changing its
  // address.
  Value &third = value["a"][2];
  for (int i = 0; i < 1000; ++i) value["a"].prepend();
  value["a"].shrink(3);
  third = "kept in place";
  EXPECT_EQ(value.toString(), R"({"a":[null,null,"kept in place"]})");
  value.append(1);
  EXPECT_EQ(value.toString(), "[1]");
}

TEST(JsonValue, ASourceMayLieInsideItsTarget) {
  // Each edit overwrites or discards the value that holds its source, so the source has to be
  // secured before the target is cleared.
  const std::function<void(Value &)> edits[] = {[](Value &v) { v = std::as_const(v); },
                                                [](Value &v) { v = v["a"]; },
                                                [](Value &v) { v = std::move(v["a"]); },
                                                [](Value &v) { v.append(v["a"]); },
                                                [](Value &v) { v.extend(v["a"]); },
                                                [](Value &v) { v.assignFrom(v["a"], {"a"}); },
                                                [](Value &v) { v.fromString(v["a"]["b"].asStringRef()); }};
  std::string results;
  for (const auto &edit : edits) {
    Value value = fromString(R"({"a":{"a":1,"b":"[2]"}})");
    edit(value);
    results += value.toString() + ' ';
  }
  EXPECT_EQ(results, R"({"a":{"a":1,"b":"[2]"}} {"a":1,"b":"[2]"} {"a":1,"b":"[2]"} [{"a":1,"b":"[2]"}] )"
                     R"({"a":1,"b":"[2]"} {"b":"[2]"} [2] )");
}

TEST(JsonValue, ComparesTypesAsWellAsContents) {
  EXPECT_NE(Value(), fromString("null"));
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value("x"), Value("x").raw());
  const Value a = fromString(R"({"id":1,"in":[{"id":2,"t":1}]})");
  const Value b = fromString(R"({"in":[{"t":9,"id":2}],"id":1,"t":0})");
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.compareExcept(b));
  // The exclusion reaches into nested objects as well: the inner "t" differs too, 1 against 9.
  EXPECT_TRUE(a.compareExcept(b, {"t"}));
  EXPECT_TRUE(a.compareOnly(b, {"id", "in"}));
  EXPECT_FALSE(a.compareOnly(b, {"t"}));
}

TEST(JsonValue, ExtendMergesObjectsAndReplacesTheRest) {
  const Value base = fromString(R"({"a":{"x":1},"b":1,"c":{}})");
  const Value more = fromString(R"({"a":{"y":2},"b":{"z":3},"c":5})");
  // An object merges only into another object, so "b" keeps its 1 against {"z":3}, while the plain
  // 5 replaces the empty object in "c".
  EXPECT_EQ(Value(base).extend(more).toString(), R"({"a":{"x":1,"y":2},"b":1,"c":5})");
  EXPECT_EQ(Value(base).extend(more, {"y", "c"}), base);
  // The second list limits the top level only: "y" gets in beneath "a" without being named.
  EXPECT_EQ(Value(base).extend(more, {}, {"a"}).toString(), R"({"a":{"x":1,"y":2},"b":1,"c":{}})");
  EXPECT_EQ(Value().extend(fromString("[1]")).toString(), "{}");
}

TEST(JsonValue, RemovesFromEitherEnd) {
  Value value = fromString(R"({"":null,"a":1,"b":null,"c":{"d":null},"e":2})");
  // Neither the null under the empty name nor the one nested in "c" is removed.
  value.removeNullMembers();
  EXPECT_EQ(value.toString(), R"({"":null,"a":1,"c":{"d":null},"e":2})");
  value.shrink(3);
  value.truncate(1);
  EXPECT_EQ(value.toString(), R"({"a":1})");
  EXPECT_EQ(value += "!", R"({"a":1}!)");
}

TEST(JsonIter, RemovingRestartsTheWalkAndMisuseIsHarmless) {
  for (const char *text : {"[1,2,3]", R"({"c":3,"a":1,"b":2})"}) {
    Value value = fromString(text);
    std::string walk;
    JSON::Iter it(value);
    while (it) {
      walk += std::to_string(it.num()) + ':' + it->asString() + ' ';
      // Removal puts the iterator back at the first element, so the loop must not step after it.
      // That is why 1 appears twice in the walk.
      if (*it == 2)
        it.remove();
      else
        ++it;
    }
    EXPECT_EQ(walk, "0:1 1:2 0:1 1:3 ");
    EXPECT_THAT(Testing::logOf([&] { EXPECT_TRUE(it->isNull()); }), HasSubstr("Dereferenced invalid JSON iterator"));
    EXPECT_THAT(Testing::logOf([&] { EXPECT_EQ(it.key(), ""); }), HasSubstr("Got key from invalid JSON iterator"));
  }
}

} // namespace
