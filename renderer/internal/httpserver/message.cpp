#include "httpserver/message.h"

#include "base/strings.h"

#include <algorithm>
#include <map>

namespace Renda::httpserver {
namespace {

bool carriesCredentials(std::string_view name) {
  // Signed requests carry their proof in headers of their own: X-Amz-Signature, X-Amz-Credential, X-Hmac.
  constexpr std::string_view kHints[] = {"auth", "cookie",    "token",      "secret", "password",
                                         "key",  "signature", "credential", "hmac"};
  const std::string lower = Util::lowerCased(name);
  return std::ranges::any_of(kHints, [&](std::string_view hint) { return lower.find(hint) != std::string::npos; });
}

} // namespace

std::string_view Request::header(std::string_view name) const {
  for (const auto &[key, value] : headers)
    if (Util::equalsIgnoreCase(key, name)) return value;
  return {};
}

std::string Request::headersText() const {
  std::map<std::string_view, std::string> values;
  for (const auto &[name, value] : headers) values[name] += " " + (carriesCredentials(name) ? Util::kMasked : value);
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
