// The readers of the services' JSON and XML answers.
#include "util/json.h"
#include "util/xml.h"

#include <gmock/gmock.h>

using namespace testing;

namespace Testing {
namespace {

std::string nested(const std::string &open, const std::string &close, size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(Xml, TakesOnlyOneWellFormedElement) {
  const std::pair<std::string, bool> cases[] = {
      {"<a/>", true},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- x --><a b='>' c=\"/>\"></a>\n", true},
      {"<!DOCTYPE a [<!ENTITY e \"<b>\">]><a><![CDATA[</a>]]></a>", true},
      {nested("<a>", "</a>", 10'000), true},
      {"", false},
      {"<a>", false},
      {"<a></b>", false},
      {"<a/><b/>", false},
      {"x<a/>", false},
      {"<a/>x", false},
      {"<a><!-- </a>", false},
      {"<a><!DOCTYPE a></a>", false},
      {"<![CDATA[x]]><a/>", false},
      {"<a b='c></a>", false},
      {"<a><>x</></a>", false},
      {nested("<a>", "</a>", 10'001), false},
      // References to nothing or to no character, and a bare ampersand, which are read as they stand.
      {"<a>&unknown;</a>", true},
      {"<a>&#0;</a>", true},
      {"<a>&#xD800;</a>", true},
      {"<a>a & b;</a>", true},
      // A declaration after blanks, after a byte order mark and a line break, without a version, or given twice.
      {"\n \r\n<?xml version='1.0'?><a/>", true},
      {"\xEF\xBB\xBF\n<?xml version='1.0' encoding='utf-8'?>\n<a/>", true},
      {"<?xml encoding='utf-8'?><a/>", true},
      {"<?xml version='1.0'?>\n<?xml version='1.0'?><a><?xml version='1.0'?></a>", true},
      // An attribute given twice and entities that multiply without end.
      {"<a x='1' x='2'/>", false},
      {"<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
       "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]><a>&h;</a>",
       false},
      // UTF-16 without a byte order mark, and an apostrophe in a comment of the document type.
      {std::string("<\0a\0/\0>\0", 8), true},
      {"<!DOCTYPE a [<!-- it's -->]><a/>", true},
  };
  for (const auto &[text, wellFormed] : cases)
    EXPECT_EQ(static_cast<bool>(Cloud::Xml::parse(text)), wellFormed) << text.substr(0, 60);
}

TEST(Xml, ReadsElementsByLocalNameAndTheirFirstText) {
  const std::pair<std::string, std::string> cases[] = {
      {"<x:v>a &amp; &lt;&#65;&#x42;&unknown;&#0;&#xD800; b</x:v>", "a & <AB&unknown;&#0;&#xD800; b"},
      {"<x:v>a &amp; &lt;&#65;&#x42;&#x000000000043;&#0000000000068; b</x:v>", "a & <ABCD b"},
      {"<v> </v>", " "},
      {"<v>\n <w/>\n</v>", ""},
      {"<v><w>no</w>yes<!-- -->no</v>", "yes"},
      {"<v><![CDATA[<&amp;>]]></v>", "<&amp;>"},
      {"<v>1\r\n2\r3</v>", "1\n2\n3"},
      {"<v/>", ""},
      {"<w>no</w><v>yes</v><v>no</v>", "yes"},
  };
  for (const auto &[element, text] : cases) {
    const Cloud::Xml top = Cloud::Xml::parse("<D:top xmlns:D='DAV:'>" + element + "</D:top>")["top"];
    EXPECT_EQ(top["v"].text(), text) << element;
  }
  EXPECT_EQ(Cloud::Xml::parse("<?xml version='1.0' encoding='ISO-8859-1'?><v>\xE9</v>")["v"].text(), "\u00E9");
  // An entity from outside is never fetched.
  EXPECT_EQ(Cloud::Xml::parse("<!DOCTYPE v [<!ENTITY x SYSTEM 'file:///etc/hostname'>]><v>&x;</v>")["v"].text(), "");
  EXPECT_EQ(Cloud::Xml::parse(std::string("\xFF\xFE<\0v\0>\0\xE9\0=\xD8\0\xDE<\0/\0v\0>\0", 22))["v"].text(),
            "\u00E9\U0001F600");
  std::vector<std::string> seen;
  Cloud::Xml::parse("<t><v>1</v><w>x</w><a:v>2</a:v><v><v>no</v></v></t>")["t"].each("v", [&](const Cloud::Xml &v) {
    seen.push_back(v.text());
    return seen.size() < 2;
  });
  EXPECT_THAT(seen, ElementsAre("1", "2"));
}

TEST(Xml, ReadsReferencesThatXmlDoesNotKnowAsTheServerMeantThem) {
  const std::pair<std::string, std::string> cases[] = {
      // HTML's names, and any other that the document does not declare, as it stands.
      {"<v>caf&eacute;&nbsp;&Omega;&hellip;</v>", "caf\u00E9\u00A0\u03A9\u2026"},
      {"<!DOCTYPE v [<!ENTITY e 'x'>]><v>&e;&f;&nbsp;</v>", "x&f;\u00A0"},
      {"<v>&amp;ersand;</v>", "&ersand;"},
      // Ampersands that start no reference, and references to no character.
      {"<v>AT&T & M&M's &; &#; &#x; &#12a; &1; &a b; &\u00E9; &#X41;</v>",
       "AT&T & M&M's &; &#; &#x; &#12a; &1; &a b; &\u00E9; &#X41;"},
      {"<v>&#1;&#xFFFE;&#x110000;&#99999999999999999999;&#9;</v>", "&#1;&#xFFFE;&#x110000;&#99999999999999999999;\t"},
      {"<v>&" + std::string(64, 'a') + ";&" + std::string(63, 'a') + ";</v>",
       "&" + std::string(64, 'a') + ";&" + std::string(63, 'a') + ";"},
      // Where an ampersand is a character of its own already, it stays one.
      {"<v><![CDATA[a & b &amp;]]></v>", "a & b &amp;"},
      {"<v a='x & y' b=\"&eacute;\"><!-- & --><?i & ?>t & u</v>", "t & u"},
      {"<!DOCTYPE v [<!-- it's & -->]><v>&</v>", "&"},
  };
  for (const auto &[text, read] : cases) {
    EXPECT_EQ(Cloud::Xml::parse(text)["v"].text(), read) << text;
    // However it arrives.
    std::vector<std::string> pieces;
    Cloud::XmlReader reader("t", {}, [&](const Cloud::Xml &v) {
      pieces.push_back(v.text());
      return true;
    });
    const std::string document = "<t>" + text.substr(text.find("<v")) + "</t>";
    for (const char c : document) reader.feed(std::string_view(&c, 1));
    EXPECT_EQ(reader.finish(), "") << text;
    if (!text.starts_with("<!")) {
      EXPECT_THAT(pieces, ElementsAre(read)) << text;
    }
  }
  // Text that only looks like a declaration is kept, and the limits stay as they were.
  EXPECT_EQ(Cloud::Xml::parse("<v><?xml-stylesheet href='a'?>x</v>")["v"].text(), "x");
  EXPECT_FALSE(Cloud::Xml::parse("<v>" + std::string(17 << 20, '&') + "</v>"));
}

TEST(Xml, ReadsWhatIsNotUtf8AsU_FFFDAndSingleByteEncodingsByTheirTables) {
  const std::pair<std::string, std::string> cases[] = {
      {"<v>a\xFF\xC3(\xE2\x82</v>", "a\uFFFD\uFFFD(\uFFFD"},
      {std::string("<v>a\x01\0\t\xEF\xBF\xBF\xEF\xBF\xBD</v>", 17), "a\uFFFD\uFFFD\t\uFFFD\uFFFD"},
      {"<?xml version='1.0' encoding='UTF-8'?><v>\xED\xA0\x80\xC3\xA9</v>", "\uFFFD\uFFFD\uFFFD\u00E9"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?><v>\xE9</v>", "\uFFFD"},
      {"<?xml version='1.0' encoding='windows-1252'?><v>\x80\x81\x8A\x9F\xA0\xE9\x1F</v>",
       "\u20AC\uFFFD\u0160\u0178\u00A0\u00E9\uFFFD"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><v>\x80\xE9\x01</v>", "\u0080\u00E9\uFFFD"},
      {"<?xml version=\"1.0\" encoding = \"L1\"?><v>\xE9</v>", "\u00E9"},
      {"<?xml version='1.0' encoding='ANSI_X3.4-1968'?><v>\xC3\xA9\xE9</v>", "\u00E9\uFFFD"},
      {"<?xml version='1.0' encoding='UTF-16'?><v>\xC3\xA9</v>", "\u00E9"},
      // A declaration so long that it might not all come at once.
      {"<?xml version='1.0'" + std::string(2000, ' ') + "encoding='windows-1252'?><v>\xE9</v>", "\uFFFD"},
  };
  for (const auto &[text, read] : cases) EXPECT_EQ(Cloud::Xml::parse(text)["v"].text(), read) << text;
  EXPECT_FALSE(Cloud::Xml::parse("<?xml version='1.0' encoding='utf-7'?><v>+AOk-</v>"));
  // UTF-16 with lone surrogates and a control, in either order of bytes.
  const std::string utf16Little("\xFF\xFE<\0v\0>\0\x00\xD8"
                                "a\0\x00\xDC\x01\0\x3D\xD8\x00\xDE<\0/\0v\0>\0",
                                28),
      utf16Big("\xFE\xFF\0<\0v\0>\xD8\x00\0a\xDC\x00\0\x01\xD8\x3D\xDE\x00\0<\0/\0v\0>", 28);
  for (const std::string &text : {utf16Little, utf16Big})
    EXPECT_EQ(Cloud::Xml::parse(text)["v"].text(), "\uFFFDa\uFFFD\uFFFD\U0001F600");

  // Read as it arrives, a character may be cut between two pieces, of UTF-8 or of UTF-16.
  const std::string xs(70'000, 'x');
  const std::string utf8 = "<t><v>" + xs + "\u00E9\U0001F600\xFF</v></t>";
  std::string utf16 = "\xFF\xFE";
  for (const char c : "<t><v>" + std::string(35'000, 'x')) utf16 += std::string{c, '\0'};
  utf16 += std::string("\x3D\xD8\x00\xDE\x00\xD8", 6);
  for (const char c : std::string("</v></t>")) utf16 += std::string{c, '\0'};
  const std::tuple<std::string, std::vector<size_t>, std::string> documents[] = {
      {utf8, {70'007, 70'009, 70'011, 70'012, 70'013}, xs + "\u00E9\U0001F600\uFFFD"},
      {utf16, {70'007, 70'015, 70'016, 70'017, 70'019, 70'020}, std::string(35'000, 'x') + "\U0001F600\uFFFD"},
  };
  for (const auto &[document, cuts, text] : documents) {
    for (const size_t cut : cuts) {
      std::vector<std::string> read;
      Cloud::XmlReader reader("t", {}, [&](const Cloud::Xml &v) {
        read.push_back(v.text());
        return true;
      });
      reader.feed(document.substr(0, cut));
      reader.feed(document.substr(cut));
      EXPECT_EQ(reader.finish(), "") << cut;
      EXPECT_THAT(read, ElementsAre(text)) << cut;
    }
  }
}

TEST(Json, ReadsValuesAsTheyAreWritten) {
  const auto json = Cloud::Json::parse(R"( {"a": 1, "b": [true, "x", {"c" : null}], "a": "2", "d\u00e9": 1.50,
                                          "e": "\ud800\udc00\ud800", "f": -1, "g": "t\u0000" } )");
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["a"].text(), "2");
  EXPECT_EQ((*json)["a"].number(), 2u);
  EXPECT_EQ((*json)["b"].text(), R"([true,"x",{"c":null}])");
  EXPECT_EQ((*json)["dé"].text(), "1.5");
  EXPECT_EQ((*json)["e"].text(), "\U00010000\uFFFD");
  EXPECT_EQ((*json)["f"].number(), std::nullopt);
  EXPECT_EQ((*json)["g"].text(), std::string("t\0", 2));
  EXPECT_FALSE((*json)["b"].number() || (*json)["b"]["c"] || (*json)["missing"] || (*json)["b"].isTrue());
  std::vector<std::string> items;
  (*json)["b"].each([&](const Cloud::Json &item) {
    items.push_back(item.text());
    return true;
  });
  EXPECT_THAT(items, ElementsAre("true", "x", R"({"c":null})"));
}

TEST(Json, TakesOnlyOneValueNestedNoMoreThan128Deep) {
  const std::tuple<std::string, bool, std::string> cases[] = {
      {nested("[", "]", 128), true, ""},
      {"\"\xFF\"", true, ""},
      {nested("[", "]", 129), false, ""},
      {"", false,
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal"},
      {"{} {}", false,
       "parse error at line 1, column 4: syntax error while parsing value - unexpected '{'; expected end of input"},
      {R"({"a":"secret)", false,
       "parse error at line 1, column 13: syntax error while parsing value - invalid string: missing closing quote"},
  };
  for (const auto &[text, parses, fault] : cases) {
    std::string told = "unset";
    EXPECT_EQ(Cloud::Json::parse(text, &told).has_value(), parses) << text;
    EXPECT_EQ(told, fault) << text;
  }
}

} // namespace
} // namespace Testing
