/*
 * Works out what a request asks for, from its path and its Range header. `findRoute` runs the path
 * past a connector's two pattern lists through `routeTo` and `matchesAny`, with `isMatch`
 * comparing the whole path and `isPrefix` its beginning. A matcher writes `name` only when it
 * succeeds, so a name that was found survives later patterns that fail. `parseRange` stands apart
 * and leaves the syntax to `readRange`; both ends of a range are inclusive.
 */
#include "output/http_request.h"

#include "base/log.h"
#include "connector/unpacked_page.h"

#include <charconv>

namespace Vesk {

namespace {

constexpr size_t npos = std::string_view::npos;

bool takeName(std::string_view text, std::string &name) {
  if (text.find('/') != npos) return false;
  name = text;
  return true;
}

using Matcher = bool (*)(std::string_view, std::string_view, std::string &);

/// Every pattern is tried, so that the last one to match gives the name.
bool matchesAny(std::string_view path, const JSON::Value &patterns, Matcher matches, std::string &name) {
  bool matched = patterns.isString() && matches(path, patterns.asStringRef(), name);
  for (const JSON::Value &pattern : patterns.elements()) matched |= matches(path, pattern.asStringRef(), name);
  return matched;
}

std::optional<Route> routeTo(const std::string &connector, std::string_view path, const JSON::Value &exact,
                             const JSON::Value &prefixes) {
  Route route{connector};
  const bool matched = matchesAny(path, exact, isMatch, route.stream);
  // The prefixes stand left of the `||` so that they are tried even after an exact match; a stream
  // name found there replaces the exact one.
  return matchesAny(path, prefixes, isPrefix, route.stream) || matched ? std::optional(route) : std::nullopt;
}

/// Consumes the number that `text` starts with.
std::optional<uint64_t> takeNumber(std::string_view &text) {
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(end - text.data());
  return number;
}

// With `last` 999, "200-" gives 200 to 999, "200-5000" is cut to the same, "-500" gives 999 - 499
// = 500 to 999, and "1000-" or "-0" give nothing.
std::optional<std::pair<uint64_t, uint64_t>> readRange(std::string_view text, uint64_t last) {
  const std::optional<uint64_t> start = takeNumber(text);
  // A start too large for 64 bits is left in `text`, so it fails here instead of passing for a
  // suffix length.
  if (!text.starts_with('-')) return std::nullopt;
  text.remove_prefix(1);
  // Noted before the second number is read, to tell "5-" from "5-x", which is refused.
  const bool isOpen = text.empty() || text.starts_with(',');
  const std::optional<uint64_t> end = takeNumber(text);
  if (!start) {
    if (!end || !*end) return std::nullopt;
    return std::pair(last - std::min(last, *end - 1), last);
  }
  if (!end && !isOpen) return std::nullopt;
  const std::pair range(*start, std::min(end.value_or(last), last));
  return range.first <= range.second ? std::optional(range) : std::nullopt;
}

} // namespace

bool isMatch(std::string_view path, std::string_view pattern, std::string &name) {
  const size_t mark = pattern.find('$');
  if (mark == npos) return path == pattern;
  // The length test leaves at least one character for the name: "/a/$.ts" has 7 and "/a/cam.ts" 9,
  // so the name is 9 - 7 + 1 = 3 long.
  return path.size() >= pattern.size() && path.starts_with(pattern.substr(0, mark)) &&
         path.ends_with(pattern.substr(mark + 1)) &&
         takeName(path.substr(mark, path.size() - pattern.size() + 1), name);
}

bool isPrefix(std::string_view path, std::string_view pattern, std::string &name) {
  const size_t mark = pattern.find('$');
  if (path.size() < pattern.size() || !path.starts_with(pattern.substr(0, mark))) return false;
  if (mark == npos) return true;
  if (mark + 1 == pattern.size()) {
    name = path.substr(mark);
    return true;
  }
  const size_t end = path.find(pattern.substr(mark + 1), mark);
  return end != npos && takeName(path.substr(mark, end - mark), name);
}

std::optional<Route> findRoute(std::string_view path, const JSON::Value &ownCapabilities) {
  std::optional<Route> route =
      routeTo(ownCapabilities["name"].asString(), path, ownCapabilities["url_match"], ownCapabilities["url_prefix"]);
  if (route) return route;
  // In the order of their names, as the page is written.
  const std::shared_ptr<const JSON::Value> page = Util::publishedCapabilities().get();
  for (const auto &[connector, entry] : (*page)["connectors"].members()) {
    if (entry["name"].asStringRef() != "HTTP" && entry["deps"].asStringRef() != "HTTP") continue;
    if ((route = routeTo(connector, path, entry["url_match"], entry["url_prefix"]))) break;
  }
  return route;
}

bool parseRange(std::string header, uint64_t &byteStart, uint64_t &byteEnd) {
  constexpr std::string_view kUnit = "bytes=";
  // `erase` cuts the unit from `header` itself, so the view handed on stays valid and the log of a
  // good range shows it without the unit.
  const auto range = header.starts_with(kUnit) ? readRange(header.erase(0, kUnit.size()), byteEnd) : std::nullopt;
  if (!range) {
    VESK_LOG(Warn, "Invalid range header: %s", header.c_str());
    byteEnd = 0;
    return false;
  }
  std::tie(byteStart, byteEnd) = *range;
  VESK_LOG(Medium, "Range request: %" PRIu64 "-%" PRIu64 " (%s)", byteStart, byteEnd, header.c_str());
  return true;
}

} // namespace Vesk
