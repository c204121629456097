#include "connector/stream_names.h"
#include "support/log.h"
#include "support/pages.h"

#include <gmock/gmock.h>

namespace {

TEST(StreamNames, AreCleanedUpToTheWildcard) {
  const std::pair<std::string, std::string> cases[] = {{"My_Stream-1.x!#", "my_stream-1.x"},
                                                       {"Live Cam 2", "live+Cam 2"},
                                                       {"LIVE+cam?a=1", "live+cam"},
                                                       {"live+", "live+"},
                                                       {"../A\xC3\xA9?x?y", "..a"},
                                                       {std::string("a\0B", 3), "ab"},
                                                       {"", ""}};
  for (auto [name, clean] : cases) {
    Util::sanitizeName(name);
    EXPECT_EQ(name, clean);
  }
}

TEST(StreamVariables, AreReplacedButNeverInsideAName) {
  const auto variables = Testing::publishTable(
      "/VekVars", R"([{"name":"inner","lastVal":"$basename"},{"name":"outer","lastVal":"<$inner>"}])");
  const std::tuple<std::string, std::string, const char *, size_t> cases[] = {
      {"${basename}/${wildcard}$pluswildcard", "live+cam1", "live/cam1\\+cam1", 3},
      {"$streamx/$wildcard$pluswildcard$unknown", "live", "livex/\\$unknown", 3},
      {"$outer $source", "live+cam1", "<live> a.mp4", 4},
      {"$datetime", "live", "20[0-9]{2}(\\.[0-9]{2}){5}", 7},
      {"$wday $yday $week", "live", "[1-7] [0-9]{3} [0-9]{2}", 3},
      {"$wildcard", "a+$stream$outer$year", "\\$stream\\$outer\\$year", 1},
      {"$$basename", "year", "\\$year", 1}};
  for (auto [text, stream, expected, count] : cases) {
    EXPECT_EQ(Util::streamVariables(text, stream, "a.mp4"), count) << expected;
    EXPECT_THAT(text, testing::MatchesRegex(expected));
  }
}

TEST(StreamVariables, OneThatHoldsItselfEndsAtDepthTen) {
  const auto variables = Testing::publishTable("/VekVars", R"([{"name":"loop","lastVal":".$loop"}])");
  std::string text = "$loop";
  EXPECT_THAT(Testing::logOf([&] { Util::streamVariables(text, "live"); }),
              testing::HasSubstr("Reached a depth of 10"));
  EXPECT_EQ(text, "..........$loop");
}

TEST(StreamVariables, ANameCannotSteerALocation) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"/media/$wildcard", "vod+My Film..2-a.mp4", true},
      {"../media/$basename/$wildcard.mp4", "vod+-x", true},
      {"/media/$wildcard", "vod+../secret.mp4", false},
      {"/media/$wildcard/a.mp4", "vod+..", false},
      {"/media/.$wildcard/a.mp4", "vod+.", false},
      {"$basename/a.mp4", "..", false},
      {"$wildcard/a.mp4", "vod", false},
      {"http://host/media/$wildcard", "vod+%2e%2e%2fsecret", false},
      {"/media/$wildcard/public.mp4", "vod+private.mp4#", false},
      {"rtmp://$wildcard.example.com/app", "live+elsewhere.net?", false},
      {"$wildcard", "vod+--debug", false},
      {"ts:$wildcard", "vod+-g", false},
      {"/media/$wildcard.mp4", std::string("vod+a.key\0", 10), false}};
  for (auto [location, stream, allowed] : cases) {
    EXPECT_EQ(Util::substituteLocation(location, stream), allowed) << location;
  }
}

} // namespace
