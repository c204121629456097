#include "storage/shared/dav_listing.h"

#include "util/encoding.h"
#include "util/size.h"
#include "util/text.h"

#include <cctype>

namespace Cloud {

namespace {

/// The scheme of a URL, as RFC 3986 spells it.
bool hasScheme(std::string_view reference) {
  const size_t colon = reference.find(':');
  if (colon == reference.npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(reference[0]))) return false;
  return reference.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                      "0123456789+-.") == reference.npos;
}

/// The encoded path that `href` refers to from `answered`; nothing when it lies on another server.
std::optional<std::string> referredPath(std::string_view href, const Url &answered) {
  std::string_view origin;
  if (hasScheme(href)) {
    const size_t authority = href.find("//");
    if (authority != href.find(':') + 1) return std::nullopt;
    origin = href.substr(0, href.find('/', authority + 2));
  } else if (href.starts_with("//")) {
    origin = href.substr(0, href.find('/', 2));
  }
  if (!origin.empty()) {
    const auto url = Url::parse(origin.starts_with("//") ? answered.scheme + ":" + std::string(origin) : origin, "");
    if (!url || url->origin() != answered.origin()) return std::nullopt;
    href.remove_prefix(origin.size());
    return std::string(href.empty() ? "/" : href);
  }
  if (href.starts_with('/')) return std::string(href);
  return answered.path.substr(0, answered.path.rfind('/') + 1) + std::string(href);
}

bool succeeded(const Xml &status) { return !status || contains(status.text(), " 2"); }

} // namespace

std::string canonicalPath(std::string_view encodedPath) {
  std::vector<std::string> segments;
  for (const std::string_view piece : split(encodedPath, '/')) {
    std::string segment = percent_decode(piece);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(percentEncode(segment));
    }
  }
  std::string path;
  for (const std::string &segment : segments) (path += '/') += segment;
  return path.empty() ? "/" : path;
}

std::string lastSegment(std::string_view path) { return percent_decode(path.substr(path.rfind('/') + 1)); }

bool liesDirectlyIn(std::string_view path, std::string_view folder) {
  if (folder == "/") folder = "";
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/' &&
         path.find('/', folder.size() + 1) == path.npos;
}

void eachResource(const Xml &multistatus, const Url &answered, const std::function<bool(const DavResource &)> &visit) {
  multistatus.each("response", [&](const Xml &response) {
    const auto path = referredPath(trimSpace(response["href"].text()), answered);
    if (!response["href"] || !path || !succeeded(response["status"])) return true;
    DavResource resource{canonicalPath(*path)};
    response.each("propstat", [&](const Xml &group) {
      if (!succeeded(group["status"])) return true;
      const Xml properties = group["prop"];
      if (properties["resourcetype"]["collection"]) resource.dir = true;
      if (const auto size = parseSize(trimSpace(properties["getcontentlength"].text()))) resource.size = size;
      return true;
    });
    return visit(resource);
  });
}

} // namespace Cloud
