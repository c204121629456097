#include "storage/shared/dav_listing.h"

#include "core/operator.h"
#include "util/encoding.h"
#include "util/text.h"

namespace Cloud {

namespace {

/// Not through a URL parser: some servers leave "#" and "?" in names unescaped.
std::string pathOf(std::string_view href) {
  if (const size_t mark = href.find("://"); mark != href.npos && !href.starts_with('/'))
    href = cut(href.substr(mark + 3), '/').second;
  return normalize_path(percent_decode(href));
}

bool succeeded(const Xml &status) { return !status || contains(status.text(), " 2"); }

} // namespace

std::vector<DavResource> parseMultistatus(const Xml &multistatus) {
  std::vector<DavResource> resources;
  multistatus.each("response", [&](const Xml &response) {
    if (!response["href"] || !succeeded(response["status"])) return true;
    DavResource &resource = resources.emplace_back();
    resource.path = pathOf(trimSpace(response["href"].text()));
    response.each("propstat", [&](const Xml &group) {
      if (!succeeded(group["status"])) return true;
      const Xml properties = group["prop"];
      if (properties["resourcetype"]["collection"]) resource.dir = true;
      if (const auto size = parseDecimal(trimSpace(properties["getcontentlength"].text()))) resource.size = size;
      return true;
    });
    return true;
  });
  return resources;
}

} // namespace Cloud
