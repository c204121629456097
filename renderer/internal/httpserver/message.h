// An HTTP request and its answer, as handlers see them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Renda::httpserver {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string path;
  /// "host:port", an IPv6 host in brackets.
  std::string remoteAddr;
  Headers headers;
  /// Nothing when it was over the server's limit or broke off.
  std::optional<std::string> body = "";

  /// The first header of that name, in any case; empty without one.
  std::string_view header(std::string_view name) const;
  /// "map[Name:[value ...] ...]" for the log, where only headers known to be harmless show their values.
  std::string headersText() const;
};

/// The server leaves the body out when it answers HEAD.
struct Response {
  unsigned status = 200;
  Headers headers;
  std::string body;
};

using Handler = std::function<void(Response &w, const Request &r)>;

Response plainError(unsigned status, std::string_view message);
Response methodNotAllowed(const char *allowed);

} // namespace Renda::httpserver
