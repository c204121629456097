/*
 * Feeds hex-written bytes to the AMF0 and AMF3 readers and compares the printed dump of what comes
 * back. AMF0 values also go back through Pack, which has to return the same bytes. Malformed input
 * puts an error value in the tree instead of throwing, and shows up as a rise in amfErrors. That
 * counter outlives a single parse, so a test that checks it notes its value first and compares the
 * difference.
 */
#include "formats/amf3.h"
#include "support/files.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace AMF;
using namespace Testing;

namespace {

std::string repeated(const std::string &hex, size_t times) {
  std::string bytes;
  for (const std::string piece = fromHex(hex); times; --times) bytes += piece;
  return bytes;
}

/// The dump of the values, without the container around them.
std::string dumpOf(const auto &parsed) {
  std::string text;
  for (size_t i = 0; i < parsed.hasContent(); ++i) text += parsed.getContent(i).Print();
  return text;
}

} // namespace

TEST(Amf0, EveryTypeIsReadAndWrittenBack) {
  // The JSON column covers the first value alone. A repeated name survives in the dump and in
  // Pack, but JSON keeps the later one, so a=0 then a=1 gives true. The date prints with six
  // digits as 1.23457e+06 yet reaches JSON as 1234567.
  const std::tuple<const char *, const char *, const char *> cases[] = {
      {"00 4008000000000000", "Number  3\n", "3"},
      {"01 01", "Bool  1\n", "true"},
      {"02 0002 6869", "String  hi\n", R"("hi")"},
      {"03 000009", "Object  \n", "null"},
      {"05", "Null  \n", "null"},
      {"06", "Undefined  \n", "null"},
      {"07 0102", "Reference  258\n", "258"},
      {"08 00000002 0001 61 0100 0001 61 0101 000009", "ECMA Array  \n  Bool a 0\n  Bool a 1\n", R"({"a":true})"},
      {"0A 00000002 0D 0101", "Strict Array  \n  Unsupported arrVal \n  Bool arrVal 1\n", "[null,true]"},
      {"0B 4132D68700000000 0000", "Date  1.23457e+06\n", "1234567"},
      {"0C 00000001 78", "String  x\n", R"("x")"},
      {"0F 00000001 78", "XML Document  x\n", R"("x")"},
      {"10 0003 436172 0001 6E 05 000009", "Typed Object Car \n  Null n \n", R"({"n":null})"}};
  for (const auto &[hex, dump, json] : cases) {
    Object parsed = parse(fromHex(hex));
    EXPECT_EQ(dumpOf(parsed), dump);
    EXPECT_EQ(parsed.getContent(0).toJSON().toString(), json);
    EXPECT_EQ(parsed.Pack(), fromHex(hex)) << hex;
  }
}

TEST(Amf0, WhatIsCutShortIsReadAsFarAsItGoes) {
  const std::pair<const char *, const char *> cases[] = {{"00 400800", "Number  0\n"},
                                                         {"02 000A 61626364", "String  abcd\n"},
                                                         {"0C FFFFFFFB 6162", "String  ab\n"},
                                                         {"03 0001 61 05 0005 62", "Object  \n  Null a \n"},
                                                         {"0A FFFFFFFF 05", "Strict Array  \n  Null arrVal \n"},
                                                         {"11 05 05", "Harlund Container error \n"}};
  const uint64_t errors = amfErrors;
  for (const auto &[hex, dump] : cases) {
    // The extra leading byte puts the value at offset 1, so position has to count from the start
    // of the buffer. In the 0C FFFFFFFB case the text starts at 6, and 6 + 4294967291 would wrap
    // to 1 in 32 bits.
    const std::string bytes = "\5" + fromHex(hex);
    uint32_t position = 1;
    EXPECT_EQ(parseOne(bytes.data(), bytes.size(), position, "").Print(), dump);
    EXPECT_EQ(position, bytes.size()) << hex;
  }
  // Running out of bytes is not counted as an error; of these cases only marker 11 is.
  EXPECT_EQ(amfErrors, errors + 1);
}

TEST(Amf0, BuildsTreesByHandAndFromJson) {
  Object root;
  // This pointer is used again after 100 more children are added, so growing the parent must not
  // move them.
  Object *first = root.addContent("first", Amf0Object);
  for (int i = 0; i < 100; ++i) root.addContent(i);
  // A 16-bit length ends at 65535, so one character more forces marker 0C with its 32-bit length.
  first->addContent("long", std::string(65536, 'x'));
  EXPECT_TRUE(root.Pack().starts_with(fromHex("03 0004 6C6F6E67 0C 00010000")));
  EXPECT_EQ(root.getContentP("first")->getContentP(0)->GetType(), Amf0LongString);
  EXPECT_EQ(root.getContentP(101), &nullPtr);
  EXPECT_EQ(root.getContent("second").Indice(), "error");

  EXPECT_EQ(fromJSON(R"([{"b":[true],"a":1.5},"x",null])", true).Pack(),
            fromHex("08 00000002 0001 61 003FF8000000000000 0001 62 0A00000001 0101 000009  02 0001 78  05"));
  // A fraction, two values beyond the 64-bit integer range and NaN: none may be turned into an
  // integer on the way to JSON.
  for (const double number : {2.5, 1e300, -1e19, std::nan("")})
    EXPECT_TRUE(Object("", number, Amf0Number).toJSON().isDouble()) << number;
}

TEST(Amf, DeepNestingIsMalformed) {
  const uint64_t errors = amfErrors;
  // Unlimited recursion would exhaust the stack at 200000 levels. Each input adds one error
  // however deep it goes.
  for (const char *level : {"0A00000001", "03000161"})
    EXPECT_NE(parse(repeated(level, 200000)).Print().find("Container error"), std::string::npos);
  for (const char *level : {"090301", "0A0B010361"})
    EXPECT_NE(parse3(repeated(level, 200000)).Print().find("Container error"), std::string::npos);
  EXPECT_EQ(amfErrors, errors + 4);
}

TEST(Amf, AFloodOfValuesIsMalformed) {
  const uint64_t errors = amfErrors;
  EXPECT_EQ(parse(repeated("05", 2 * kMaxValues)).hasContent(), kMaxValues + 1);
  EXPECT_EQ(parse3(repeated("01", 2 * kMaxValues)).hasContent(), kMaxValues + 1);
  EXPECT_EQ(amfErrors, errors + 2);
}

TEST(Amf3, ReadsEveryType) {
  // An odd length header holds the length above its low bit: 07 means 3 bytes. An even one is a
  // reference, printed as half of it plus one: 08 gives REF5. Integers are signed 29-bit, so
  // BFFFFFFF is 268435455 and C0808000 is -268435456. Sealed members are consumed but do not
  // appear in the dump.
  const std::pair<const char *, const char *> cases[] = {
      {"00 01 02 03", "Undefined  \nNull  \nFalse  \nTrue  \n"},
      {"047F 048100 04FFFFFFFF 04BFFFFFFF 04C0808000",
       "Integer  127\nInteger  128\nInteger  -1\nInteger  268435455\nInteger  -268435456\n"},
      {"05 4004000000000000 08 01 4004000000000000 0802", "Double  2.5\nDate  2.5\nDate  REF2\n"},
      {"0607616263 0604 070378 0B0378 0C0378", "String  abc\nString  REF3\nXML Doc  x\nXML  x\nByteArray  x\n"},
      {"09 03 036B 03 01 0405 0900", "Array  \n  True k \n  Integer arrVal 5\nArray  REF1\n"},
      // A name by reference, whose 00 is neither a length nor the end.
      {"09 01 00 03 08 02 01 01", "Array  \n  True REF1 \n  False REF5 \nNull  \n"},
      // A class with one sealed member and dynamic ones, and a second object with the same traits.
      {"0A 1B 0343 0373 0401 0364 03 01  0A 01 0402 0365 02 01  01",
       "Object  \n  True d \nObject  \n  False e \nNull  \n"},
      {"09 BFFFFFFF 01 01", "Array  \n  Null arrVal \n"},
      {"06 7F 61", "String  a\n"},
      {"01 0D 01", "Null  \nHarlund Container error \n"}};
  for (const auto &[hex, dump] : cases) EXPECT_EQ(dumpOf(parse3(fromHex(hex))), dump) << hex;

  Object3 parsed = parse3(fromHex("042A"));
  EXPECT_EQ(parsed.getContentP(0)->DblValue(), 42.0);
  // A missing name gives a real null pointer here, unlike the AMF0 lookup, which gives the address
  // of nullPtr.
  EXPECT_EQ(parsed.getContentP("absent"), nullptr);
  EXPECT_THROW(parsed.getContent(-1), std::out_of_range);
}
