// How long a WebDAV listing takes to read answers of odd forms, through the C interface from a server on loopback.
// Fails when an answer of 1.6 MB takes a second or more, as it would if reading took time of the square of its size.
#include "lmrcloud.h"
#include "support/scripted_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace Testing;

namespace {

std::string multistatus(const std::string &responses) {
  return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
         "<D:response><D:href>/films/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
         "</D:prop></D:propstat></D:response>" +
         responses + "</D:multistatus>";
}

std::string response(const std::string &href) { return "<D:response><D:href>" + href + "</D:href></D:response>"; }

std::string repeated(const std::string &piece, size_t size) {
  std::string text;
  while (text.size() + piece.size() <= size) text += piece;
  return text;
}

struct Case {
  const char *name;
  std::string answer;
  /// The most it may take, in seconds; 0 for none.
  double limit;
};

/// The median of three listings, in seconds, and the start of what the last one gave.
std::pair<double, std::string> timeToList(const std::string &answer) {
  const ScriptedServer server({{httpResponse("207 Multi-Status", answer)}});
  const std::unique_ptr<lmrc_handle, decltype(&lmrc_free)> handle(
      lmrc_create("webdav", ("{\"endpoint\":\"" + server.url() + "\"}").c_str()), lmrc_free);
  std::vector<double> seconds;
  std::string outcome;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<char, decltype(&lmrc_string_free)> listing(lmrc_list(handle.get(), "films"),
                                                                     lmrc_string_free);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    outcome =
        listing ? std::string(listing.get()).substr(0, 40) : "error: " + std::string(lmrc_last_error(handle.get()));
  }
  std::ranges::sort(seconds);
  return {seconds[1], outcome};
}

} // namespace

int main() {
  constexpr size_t kLarge = 63 << 20;
  std::string entries;
  for (int i = 0; entries.size() < kLarge - 100; ++i) entries += response("/films/" + std::to_string(i));
  const Case cases[] = {
      {"1.6 MB of bare & in an href", multistatus(response("/films/" + std::string(1'600'000, '&'))), 1},
      {"1.6 MB of &amp; in an href", multistatus(response("/films/" + repeated("&amp;", 1'600'000))), 1},
      {"1.6 MB of & in a CDATA href", multistatus(response("<![CDATA[/films/" + std::string(1'600'000, '&') + "]]>")),
       1},
      {"1.6 MB in a comment", multistatus("<!--" + std::string(1'600'000, 'c') + "-->"), 1},
      {"1.6 MB in an attribute", multistatus("<a b='" + std::string(1'600'000, 'x') + "'/>"), 1},
      {"63 MB of <a/>", multistatus(repeated("<a/>", kLarge)), 0},
      {"63 MB of entries", multistatus(entries), 0},
  };
  bool met = true;
  for (const Case &each : cases) {
    const auto [seconds, outcome] = timeToList(each.answer);
    std::printf("%-30s %8.3f s  %s\n", each.name, seconds, outcome.substr(0, 100).c_str());
    met = met && (each.limit == 0 || seconds < each.limit);
  }
  return met ? 0 : 1;
}
