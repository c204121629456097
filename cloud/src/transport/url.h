// A URL in its parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Cloud {

using Pairs = std::vector<std::pair<std::string, std::string>>;

/// "a=1&b=2" with names and values percent-encoded, for a query or a form.
std::string encodePairs(const Pairs &pairs);

struct Url {
  /// Nothing without a host. `defaultScheme` stands in where the text has none.
  static std::optional<Url> parse(std::string_view text, std::string_view defaultScheme = "https");

  /// The host, with the port unless it is HTTP's or HTTPS's own: the value of a Host header.
  std::string authority() const;
  std::string origin() const { return scheme + "://" + authority(); }
  /// Without user and password.
  std::string text() const;

  /// This URL with "/" and the encoded `relativePath` after its path.
  Url operator/(std::string_view relativePath) const;
  /// Where a Location header leads from here.
  std::optional<Url> follow(std::string_view location) const;
  void addQuery(const Pairs &pairs);
  /// Decoded.
  Pairs queryPairs() const;

  /// In lower case.
  std::string scheme;
  /// Decoded.
  std::string user, password;
  /// An IPv6 address keeps its brackets.
  std::string host;
  /// 0 when the URL names none.
  uint16_t port = 0;
  /// Encoded. The path begins with "/".
  std::string path = "/", query;
};

/// Throws `configError` "endpoint is invalid" for a text that is no URL.
Url parseEndpoint(const std::string &text, std::string_view defaultScheme = "https");

} // namespace Cloud
