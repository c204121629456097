#include "httpserver/message.h"

#include "base/strings.h"

#include <algorithm>
#include <map>

namespace Renda::httpserver {
namespace {

/// Whether a header's value is known to carry no secret. Any other header may: credentials, signatures and sessions
/// travel under names of every kind ("X-Jwt", "X-Session-Id", "X-Sig"), so only these show their values.
bool isHarmless(std::string_view name) {
  // clang-format off
  constexpr std::string_view kHarmless[] = {
      "Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Cache-Control", "Connection",
      "Content-Encoding", "Content-Language", "Content-Length", "Content-Type", "Date", "Expect", "Host",
      "If-Modified-Since", "If-Unmodified-Since", "Keep-Alive", "NT", "Pragma", "Range", "SOAPAction", "TE", "Timeout",
      "Transfer-Encoding", "Upgrade", "User-Agent"};
  // clang-format on
  return std::ranges::any_of(kHarmless, [&](std::string_view known) { return Util::equalsIgnoreCase(name, known); });
}

} // namespace

std::string_view Request::header(std::string_view name) const {
  for (const auto &[key, value] : headers)
    if (Util::equalsIgnoreCase(key, name)) return value;
  return {};
}

std::string Request::headersText() const {
  std::map<std::string_view, std::string> values;
  for (const auto &[name, value] : headers) values[name] += " " + (isHarmless(name) ? value : Util::kMasked);
  std::string text;
  for (const auto &[name, list] : values)
    text.append(text.empty() ? "" : " ").append(name).append(":[" + list.substr(1) + "]");
  return "map[" + text + "]";
}

Response plainError(unsigned status, std::string_view message) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::string(message) + "\n"};
}

Response methodNotAllowed(const char *allowed) {
  Response response = plainError(405, "method not allowed");
  response.headers.emplace_back("Allow", allowed);
  return response;
}

} // namespace Renda::httpserver
