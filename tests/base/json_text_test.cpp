/*
 * Tests reading and writing JSON as text. Random documents are exchanged with Python in both
 * directions, and tables of odd input fix what the parser salvages and how many bytes it consumes.
 * The rest covers files, escaping, the indented form and independence from the process's locale.
 */
#include "base/json.h"
#include "support/process.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using JSON::fromString;
using JSON::Value;
using Testing::fromHex;

TEST(JsonText, AgreesWithPythonOnRandomDocuments) {
  // The fixed seed lets the second Python run rebuild the same document for its comparison.
  // Nesting ends by itself, because at depth 4 randrange(1) allows no children. The character
  // ranges leave out surrogates, which can't be encoded as UTF-8.
  const std::string documents = R"(
import json, random, sys
random.seed(1)
def text():
    return ''.join(chr(random.randrange(*random.choice([(0, 128), (128, 0xd800), (0x10000, 0x110000)])))
                   for _ in range(random.randrange(6)))
def value(depth):
    return random.choice([
        text, lambda: random.choice([None, True, False]), lambda: random.randrange(-2**63, 2**63),
        lambda: float('%.12ge%d' % (random.uniform(1, 9) * random.choice([1, -1]), random.randrange(-300, 300))),
        lambda: random.randrange(-10**6, 10**6) / 1000,
        lambda: [value(depth + 1) for _ in range(random.randrange(5 - depth))],
        lambda: {text(): value(depth + 1) for _ in range(random.randrange(5 - depth))}])()
document = [value(0) for _ in range(500)]
)";
  const std::string written = Testing::outputOf(Testing::python(documents + R"(
sys.stdout.buffer.write(json.dumps([document, 0], indent=1, ensure_ascii=False).encode() + json.dumps(document).encode())
)"));
  std::istringstream stream(written);
  const Value unescaped(stream);
  const Value escaped(stream);
  ASSERT_EQ(escaped.size(), 500u);
  EXPECT_EQ(unescaped[0], escaped);
  EXPECT_EQ(fromString(written), unescaped);
  EXPECT_EQ(Testing::outputOf(Testing::python(documents + R"(
rounded = lambda text: json.loads(text, parse_float=lambda number: float('%.15g' % float(number)))
print(rounded(sys.stdin.read()) == document)
)"),
                              {.environment = {}, .input = escaped.toString()}),
            "True\n");
}

TEST(JsonText, ReadsWhatItCanOfMalformedText) {
  const struct {
    std::string text;
    const char *result;
    // The last field is the number of bytes left unread. In "[[1}, 2]" the wrong bracket ends the
    // parse, both arrays are kept as they stand, and the five bytes from "}" on remain.
    size_t leftOver = 0;
  } cases[] = {{"  ", ""},
               {R"({"a":1}  )", R"({"a":1})", 2},
               {"12,", "12", 1},
               {".5", "0.5"},
               {"1.2.3", "1.3"},
               {"[1e3,-2E-2,1e+20,4e]", "[1000,-0.02,1e+20,4]"},
               {"[-9223372036854775808,9223372036854775808]", "[-9223372036854775808,9.223372036854776e+18]"},
               {"[1,]", "[1,null]"},
               {"{'k':True,'k':nope,'m'}", R"({"k":null,"m":null})"},
               {"[[1}, 2]", "[[1]]", 5},
               {R"("\x41\q\/)", R"("Aq/")"},
               {R"("\uD83Dx")", R"("\uD83Dx")"},
               {R"(["a\u12", 3])", R"(["a",3])"},
               {R"("a\u1)", R"("a")"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Value value;
    EXPECT_EQ(value.fromString(c.text), c.text.size() - c.leftOver);
    EXPECT_EQ(value.toString(), c.result);
    std::istringstream stream(c.text);
    EXPECT_EQ(Value(stream), value);
  }
}

TEST(JsonText, GivesUpOnEndlessNesting) {
  for (const std::string opener : {"[", "{'a':"}) {
    std::string text;
    while (text.size() < 1'000'000) text += opener;
    // The parser may consume at most one opener beyond the depth limit, however long the text is.
    EXPECT_LE(Value().fromString(text), (JSON::kMaxDepth + 1) * opener.size());
  }
}

TEST(JsonText, AFileThatCannotBeReadIsUnset) {
  const Testing::TempDir folder;
  Testing::writeFile(folder / "a.json", "{\"a\": 1}\n");
  EXPECT_EQ(JSON::fromFile(folder / "a.json")["a"], 1);
  EXPECT_EQ(JSON::fromFile(folder / "missing"), Value());
  EXPECT_EQ(JSON::fromFile(folder.path()), Value());
}

TEST(JsonText, WritesOnlyValidAscii) {
  // C3A9 is a valid UTF-8 pair and becomes one character. The lone E9 and the cut-off F09F are
  // taken byte by byte, as raw() does with all bytes.
  const std::string bytes = fromHex("C3A9 7F E9 0A 22 F09F");
  EXPECT_EQ(Value(bytes).toString(), R"("\u00E9\u007F\u00E9\n\"\u00F0\u009F")");
  EXPECT_EQ(Value(bytes.substr(0, 2)).raw().toString(), R"("\u00C3\u00A9")");
  EXPECT_EQ(Value(NAN).toString(), "null");
  EXPECT_EQ(Value(-INFINITY).toString(), "null");
}

TEST(JsonText, WritesAnIndentedFormForPeople) {
  Value value = fromString(R"({"box":{"len":4,"a":1},"list":[2.0,[],"ok"],"data":"ab\xE9"})");
  // Mere access creates the member, and being unset it prints as nothing after its colon.
  value["nothing"];
  EXPECT_EQ(value.toPrettyString(), R"({
  "box":{"a":1, "len":4},
  "data":"3 bytes of data",
  "list":[
    2.0000000000, [], "ok"
  ],
  "nothing":
})");
}

TEST(JsonText, IgnoresTheDecimalCommaOfTheHostsLocale) {
  const Testing::TempDir folder;
  Testing::writeFile(folder / "charmap", "<code_set_name> ASCII\nCHARMAP\n<U0000>..<U007F> \\x00\nEND CHARMAP\n");
  Testing::writeFile(folder / "source",
                     "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
  Testing::run({"localedef", "-c", "-f", folder / "charmap", "-i", folder / "source", folder / "comma"});
  // The C library looks here for the locale just compiled, so this has to come before setlocale.
  setenv("LOCPATH", folder.path().c_str(), 1);
  ASSERT_TRUE(std::setlocale(LC_NUMERIC, "comma"));
  // Proves that the comma is in force; without it the checks below would pass under any locale.
  EXPECT_EQ(std::to_string(1.5), "1,500000");
  EXPECT_EQ(fromString("1.5").toString(), "1.5");
  EXPECT_EQ(Value("2.25").asDouble(), 2.25);
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
}

} // namespace
