// How long the log takes to hide the secrets of the largest body that a controller may send, written so that every URL
// in it makes the search look far ahead: each stretch of the text must be searched once, not once for every URL.
#include "common/text.h"
#include "log/formatter.h"
#include "upnp/soap.h"
#include "upnp/xml.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace Renda;

constexpr double kMostMilliseconds = 1000;

/// `piece` again and again, as long as a body may be.
std::string repeated(std::string_view piece) {
  std::string text;
  while (text.size() + piece.size() <= upnp::maxSOAPBodyBytes) text += piece;
  return text;
}

double milliseconds(const std::function<std::string()> &redact) {
  const auto start = std::chrono::steady_clock::now();
  const std::string shown = redact();
  const double taken = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (shown.empty()) std::printf("nothing shown\n");
  return taken;
}

} // namespace

int main() {
  const std::pair<const char *, std::string> texts[] = {
      {"URLs after line breaks", repeated("http://a\n")},
      {"URLs after \">\"", repeated("http://a>")},
      {"URLs after blanks", repeated("http://a/b ")},
      {"URLs and broken end tags", repeated("http://a</b</aaaaaaa\n")},
  };
  bool reached = true;
  for (const auto &[name, text] : texts) {
    const double line = milliseconds([&] { return log::Argument(text).text(); });
    const std::string body = "<a>" + upnp::escaped(text).substr(0, upnp::maxSOAPBodyBytes - 7) + "</a>";
    const double xml = milliseconds([&] { return upnp::redactedXML(body); });
    std::printf("%-28s %8.1f ms as a log value, %8.1f ms as a body (each under %.0f)\n", name, line, xml,
                kMostMilliseconds);
    reached &= line < kMostMilliseconds && xml < kMostMilliseconds;
  }
  return reached ? 0 : 1;
}
