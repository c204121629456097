/*
 * Takes URLs apart with libcurl's parser and puts them together again. `parse` completes a missing
 * scheme and loads one text, while `follow` loads this URL and then the location into the same
 * parser, which resolves the second against the first. Path and query stay encoded inside a Url,
 * so `text` joins them as they are; user and password are decoded and left out of it.
 */
#include "transport/url.h"

#include "core/settings.h"
#include "util/encoding.h"
#include "util/text.h"

#include <curl/curl.h>
#include <memory>

namespace Cloud {

namespace {

class UrlParser {
public:
  /// A relative reference is resolved against what was loaded before.
  bool load(std::string_view text) {
    // People paste folder names as they see them, and some servers redirect to them that way.
    const std::string encoded = percentEncode(text, ":/?#[]@!$&'()*+,;=%");
    // "%" is kept as it is, so that encoded text is not encoded twice: "a b%20c" becomes
    // "a%20b%20c". Line breaks are sought in the raw text, since encoding would hide them.
    return !breaksLine(text) &&
           curl_url_set(handle_.get(), CURLUPART_URL, encoded.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  }

  std::optional<Url> result() const {
    Url url{.scheme = part(CURLUPART_SCHEME),
            .user = percent_decode(part(CURLUPART_USER)),
            .password = percent_decode(part(CURLUPART_PASSWORD)),
            .host = lowerCased(part(CURLUPART_HOST)),
            .port = static_cast<uint16_t>(parseDecimal(part(CURLUPART_PORT)).value_or(0)),
            .path = part(CURLUPART_PATH),
            .query = part(CURLUPART_QUERY)};
    return url.host.empty() ? std::nullopt : std::optional(url);
  }

private:
  std::string part(CURLUPart which) const {
    char *text = nullptr;
    // An absent part leaves `text` null and reads as empty. Without flags, libcurl fills in no
    // default port, so a missing one becomes 0.
    curl_url_get(handle_.get(), which, &text, 0);
    const std::unique_ptr<char, decltype(&curl_free)> owner(text, curl_free);
    return text ? text : "";
  }

  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle_{curl_url(), curl_url_cleanup};
};

} // namespace

std::string encodePairs(const Pairs &pairs) {
  std::string text;
  for (const auto &[name, value] : pairs)
    text += (text.empty() ? "" : "&") + percentEncode(name) + "=" + percentEncode(value);
  return text;
}

std::optional<Url> Url::parse(std::string_view text, std::string_view defaultScheme) {
  const std::string scheme = contains(text, "://") ? "" : std::string(defaultScheme) + "://";
  const std::string whole = scheme + std::string(text);
  // libcurl would take the first segment of the path for a host that is missing.
  if (whole.compare(whole.find("://"), 4, ":///") == 0) return std::nullopt;
  UrlParser parser;
  return parser.load(whole) ? parser.result() : std::nullopt;
}

std::string Url::authority() const {
  // Port 443 is left out for https but written for http, as in "host:443".
  const bool implied = port == 0 || (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  return implied ? host : host + ":" + std::to_string(port);
}

std::string Url::text() const { return origin() + path + (query.empty() ? "" : "?") + query; }

Url Url::operator/(std::string_view relativePath) const {
  Url url = *this;
  // Trimming avoids a doubled slash: "/a/" and "b c" give "/a/b%20c". The query is kept from the
  // copy.
  url.path = std::string(trimEnd(path, '/')) + "/" + percentEncode(relativePath, "/");
  return url;
}

std::optional<Url> Url::follow(std::string_view location) const {
  UrlParser parser;
  return parser.load(text()) && parser.load(location) ? parser.result() : std::nullopt;
}

void Url::addQuery(const Pairs &pairs) {
  if (!pairs.empty()) query += (query.empty() ? "" : "&") + encodePairs(pairs);
}

Pairs Url::queryPairs() const {
  Pairs pairs;
  for (const std::string_view pair : split(query, '&')) {
    // Split before decoding, so that an encoded separator stays in its value: "a=1%262" yields "a"
    // and "1&2".
    const auto [name, value] = cut(pair, '=');
    pairs.emplace_back(percent_decode(name), percent_decode(value));
  }
  return pairs;
}

Url parseEndpoint(const std::string &text, std::string_view defaultScheme) {
  const auto url = Url::parse(trimSpace(text), defaultScheme);
  if (!url) throw configError("endpoint is invalid").with("endpoint", text);
  return *url;
}

} // namespace Cloud
