/*
 * Parses URLs from text and checks the fields, the printed form, the extension, equality, links
 * and what reaches the log. The tests are tables of input and expected text, with no state shared
 * between them. Many rows record a choice among possible readings, so a change in the parser
 * should be checked against the whole table.
 */
#include "net/url.h"

#include "net/fixtures.h"

using HTTP::URL;

namespace {

TEST(Url, ParsesAndPrints) {
  const struct {
    const char *text, *fields, *printed;
  } cases[] = {{"http://u@Host:8080/a/./b//c/../d.ts?x=1%20#f%20", "http|u||Host|8080|a/b/d.ts|x=1%20|f ",
                "http://u@Host:8080/a/b/d.ts?x=1%20#f%20"},
               {"https://u:p%40s@h:443/p%20q%C3", "https|u|p@s|h|443|p q\xC3||", "https://u:p%40s@h/p%20q%c3"},
               {"http://h?q#a?b", "http|||h|||q|a?b", "http://h/?q#a?b"},
               {"rtsp://[::1]:8554", "rtsp|||::1|8554|||", "rtsp://[::1]:8554/"},
               {"rtsp://h/live?track=1#x", "rtsp|||h||live?track=1#x||", "rtsp://h/live?track=1#x"},
               {"//h/p%20q", "|||h||p%20q||", "//h/p%2520q"},
               {"file:///tmp/a b+c.mp4", "file|||||tmp/a b+c.mp4||", "file:///tmp/a b+c.mp4"},
               {"file.mp4", "|||file.mp4||||", "//file.mp4/"},
               {"srt://h:9000/x", "srt|||h|9000|x||", "srt://h:9000"},
               {"http://8080", "http||||8080|||", "http://:8080/"},
               {"http://fe80::a/", "http|||fe80::a||||", "http://[fe80::a]/"},
               {"::1", "|||:|1|||", "//[:]:1/"}};
  for (const auto &[text, fields, printed] : cases) {
    const URL url(text);
    std::string found = url.protocol;
    for (const std::string &field : {url.user, url.pass, url.host, url.port, url.path, url.args, url.frag})
      found += "|" + field;
    EXPECT_EQ(found, fields);
    EXPECT_EQ(url.getUrl(), printed);
  }
  // The port is kept in 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(URL("http://h:70000").getPort(), 4464);
  // A dot in a directory name or in the query does not count, so the first extension is empty and
  // the second is "ts".
  EXPECT_EQ(URL("/a.b/c").getExt() + "," + URL("/a/c.d.ts?x.y").getExt(), ",ts");
  // User, fragment and a spelled-out default port make no difference to equality.
  EXPECT_TRUE(URL("http://u@h:80/a#x") == URL("http://h/a"));
}

TEST(Url, NormalisesPaths) {
  // Steps above the root are dropped, so a/../../../c gives c. A final dot segment leaves its
  // directory with a slash, as a/b/.. gives a/. Names that merely begin with dots are kept.
  const std::pair<const char *, const char *> cases[] = {
      {"a/././b", "a/b"}, {"//a///b", "a/b"}, {"b/../c", "c"}, {"a/../../../c", "c"}, {"./../a", "a"},
      {"..", ""},         {"a/b/..", "a/"},   {"ab/..", ""},   {"a/.", "a/"},         {"a/..b/.c", "a/..b/.c"}};
  for (const auto &[given, path] : cases) EXPECT_EQ(URL(std::string("http://h/") + given).path, path) << given;
}

TEST(Url, ResolvesLinksAndMakesThemRelative) {
  const URL base("http://u:p@h:81/a/b/index.m3u8?q#g");
  // A relative link replaces what follows the last slash of the base path, along with query and
  // fragment. The "://" inside the query of s/x must not be taken for the end of a protocol.
  const std::pair<const char *, const char *> cases[] = {{"../seg.ts", "http://u:p@h:81/a/seg.ts"},
                                                         {"", "http://u:p@h:81/a/b/"},
                                                         {"/abs?t=1", "http://u:p@h:81/abs?t=1"},
                                                         {"//cdn/x", "http://cdn/x"},
                                                         {"s/x?u=ftp://y", "http://u:p@h:81/a/b/s/x?u=ftp://y"},
                                                         {"https://o/x", "https://o/x"}};
  for (const auto &[text, resolved] : cases) EXPECT_EQ(base.link(text).getUrl(), resolved);
  EXPECT_EQ(URL("file:///a/b").link("/c").getFilePath(), "/c");
  EXPECT_EQ(base.link("s/1.ts").getLinkFrom(base), "s/1.ts");
  // Another host cannot be reached by a relative link, so the full URL comes back.
  EXPECT_EQ(URL("http://o/a/b.ts").getLinkFrom(base), "http://o/a/b.ts");
}

TEST(Url, KeepsSecretsOutOfTheLog) {
  for (const char *text : {"http://u:hush@h/a", "http://u:x@hush@h/", "s3+https://key:hush/hush@h/a",
                           "libvlc://smb/u:hush@h//share", "http://h/a?tkn=hush"}) {
    std::string shown;
    // Parsing happens inside the captured call, so both what it logs on the way and the text made
    // for logs are searched. In u:x@hush@h the password itself holds an @, so cutting at the first
    // one would show the rest.
    const std::string log = Testing::fullLogOf([&] { shown = URL().link(text).getLogUrl(); });
    EXPECT_THAT(log + shown, testing::Not(testing::HasSubstr("hush")));
  }
}

} // namespace
