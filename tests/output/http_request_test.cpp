#include "output/http_request.h"

#include "ipc/page_names.h"
#include "support/pages.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpRequest, PatternsFindTheStreamName) {
  constexpr const char *kNoMatch = "(no match)";
  const struct {
    decltype(&Vesk::isMatch) matches;
    const char *path, *pattern, *name;
  } cases[] = {
      {Vesk::isMatch, "/abc.html", "/$.html", "abc"},     {Vesk::isMatch, "/a/b.html", "/$.html", kNoMatch},
      {Vesk::isMatch, "/.html", "/$.html", kNoMatch},     {Vesk::isMatch, "/flv.js", "/flv.js", ""},
      {Vesk::isMatch, "/flv.json", "/flv.js", kNoMatch},  {Vesk::isPrefix, "/hls/a/b/c.ts", "/hls/$/", "a"},
      {Vesk::isPrefix, "/hls/abc", "/hls/$/", kNoMatch},  {Vesk::isPrefix, "/x/a/b", "/x/$", "a/b"},
      {Vesk::isPrefix, "/x/a/b.ts", "/x/$.ts", kNoMatch}, {Vesk::isPrefix, "/known/x", "/known/", ""},
  };
  for (const auto &[matches, path, pattern, expected] : cases) {
    std::string name;
    EXPECT_EQ(matches(path, pattern, name) ? name : kNoMatch, expected) << path;
  }
}

TEST(HttpRequest, RoutesByTheOwnPatternsThenByThePublishedConnectorsInOrder) {
  const JSON::Value own = JSON::fromString(R"({"name": "HTTP", "url_match": "/$.html"})");
  const auto routeOf = [&](std::string_view path) {
    const std::optional<Vesk::Route> route = Vesk::findRoute(path, own);
    return route ? route->connector + " " + route->stream : "(none)";
  };
  EXPECT_EQ(routeOf("/x/s/1.ts"), "(none)");
  // Every change must be seen, also one that keeps the page's size.
  for (const auto &[firstDeps, expected] : {std::pair("HTTP", "AAA s"), {"HTXP", "BBB s"}, {"HTTP", "AAA s"}}) {
    const auto page = Testing::publishObject(IPC::PageName::capabilities, R"({"connectors": {
      "BBB": {"name": "BBB", "deps": "HTTP", "url_prefix": ["/x/$/"]},
      "AAA": {"name": "AAA", "deps": ")" + std::string(firstDeps) + R"(", "url_prefix": ["/x/$/"]},
      "RAW": {"name": "RAW", "url_prefix": ["/r/$/"]}}})");
    EXPECT_EQ(routeOf("/x/s/1.ts"), expected);
    EXPECT_EQ(routeOf("/page.html"), "HTTP page");
    EXPECT_EQ(routeOf("/r/s/1.ts"), "(none)");
  }
}

TEST(HttpRequest, ReadsTheFirstRangeOfAThousandBytes) {
  const std::pair<const char *, const char *> cases[] = {{"bytes=100-", "100-999"},
                                                         {"bytes=100-5000", "100-999"},
                                                         {"bytes=0-0,5-9", "0-0"},
                                                         {"bytes=-200", "800-999"},
                                                         {"bytes=-2000", "0-999"},
                                                         {"bytes=-0", "refused"},
                                                         {"bytes=100", "refused"},
                                                         {"bytes=abc", "refused"},
                                                         {"bytes=9-5", "refused"},
                                                         {"bytes=1000-", "refused"},
                                                         {"items=1-2", "refused"},
                                                         {"bytes=0-18446744073709551617", "refused"},
                                                         {"bytes=18446744073709551617-", "refused"}};
  for (const auto &[header, expected] : cases) {
    uint64_t start = 0, end = 999;
    const bool accepted = Vesk::parseRange(header, start, end);
    EXPECT_EQ(accepted ? std::to_string(start) + "-" + std::to_string(end) : "refused", expected) << header;
  }
}

} // namespace
