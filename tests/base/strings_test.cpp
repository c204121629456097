#include "base/strings.h"

#include <gtest/gtest.h>

namespace {

using List = std::deque<std::string>;

TEST(Strings, ShellSplitHonoursQuotesAndEscapes) {
  const std::pair<const char *, List> cases[] = {
      {R"(tool  -i 'my file.ts' "a b" '' x\ y)", {"tool", "-i", "my file.ts", "a b", "", "x y"}},
      {"'say \"a\\nb\"' t\tab 'open end\\", {"say \"a\nb\"", "t\tab", "open end"}},
      {"   ", {}}};
  for (const auto &[line, expected] : cases) {
    List args{"stale"};
    Util::shellSplit(line, args);
    EXPECT_EQ(args, expected);
  }
}

TEST(Strings, SplitsScansAndReplaces) {
  List pieces;
  Util::splitString(",a,,b,", ',', pieces);
  EXPECT_EQ(pieces, (List{"", "a", "", "b", ""}));
  EXPECT_TRUE(Util::stringScan("/live/abc/1.ts", "/live/%s/%s.ts", pieces));
  EXPECT_EQ(pieces, (List{"abc", "1.ts"}));
  EXPECT_FALSE(Util::stringScan("/live/abc", "/live/%s/%s", pieces));
  EXPECT_FALSE(Util::stringScan("/vod/abc", "/live/%", pieces));

  std::string text = "\t aaaa\xA0 \v";
  Util::stringTrim(text);
  EXPECT_EQ(Util::replace(text, "aa", "aaa"), 2u);
  EXPECT_EQ(Util::replace(text, "", "x"), 0u);
  EXPECT_EQ(text, "aaaaaa\xA0");
  EXPECT_EQ(Util::trimmed("   "), "");
}

TEST(Strings, ReadsYesAndNo) {
  for (const char *yes : {"10", "Yesterday", " t r u e", "CONTINUE"}) EXPECT_TRUE(Util::stringToBool(yes)) << yes;
  for (const char *no : {"", "0", "on", "y", "tru"}) EXPECT_FALSE(Util::stringToBool(no)) << no;
}

TEST(Strings, MasksCredentialsAndNothingElse) {
  const std::pair<const char *, const char *> cases[] = {
      {"http://me:p@ss@host/a@b", "http://***@host/a@b"},
      {"s3+https://KEY:se/cr+et@host/bucket", "s3+https://***@host/bucket"},
      {"s3+https://KEY:/secret@host/bucket", "s3+https://***@host/bucket"},
      {"push ftp://a:b@one/x ftp://c@two ", "push ftp://***@one/x ftp://***@two "},
      {"/hls/x.m3u8?tkn=eyJ.a=&video=1&X-Amz-Signature=f0#top", "/hls/x.m3u8?tkn=***&video=1&X-Amz-Signature=***#top"},
      {"http://host:80/a@b http://[::1]/c@d me@home", "http://host:80/a@b http://[::1]/c@d me@home"}};
  for (const auto &[text, masked] : cases) EXPECT_EQ(Util::maskSecrets(text), masked);
}

} // namespace
