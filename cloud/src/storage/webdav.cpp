// A WebDAV server.
#include "storage/schemes.h"
#include "storage/shared/dav_listing.h"
#include "storage/shared/web_server.h"
#include "transport/http_range.h"
#include "util/text.h"

#include <algorithm>
#include <optional>

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"endpoint"},
    {"username"},
    {"password", Setting::Secret},
    {"token", Setting::Secret},
    {"disable_copy", Setting::Switch},
    {"disable_create_dir", Setting::Switch},
    {"enable_conditional_read", Setting::Switch},
    {"enable_user_metadata", Setting::Switch},
    {.name = "user_metadata_prefix", .preset = "lumora"},
    {.name = "user_metadata_uri", .preset = "urn:lumora:metadata"},
};

class Webdav : public WebServer {
public:
  // The parsed result is dropped. The call is there to check the endpoint at construction, before
  // any request is built from it.
  explicit Webdav(const Settings &settings) : WebServer(settings) { parseEndpoint(endpoint_); }

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    // Depth "1" asks for the folder and its direct children. The trailing slash names the
    // collection itself, which spares a redirect on servers that insist on it.
    HttpResponse response = propfind(folder.empty() ? "" : folder + "/", "1", stop);
    DavListing listing(response.url(), sink);
    response.eachXml("multistatus", {}, [&](const Xml &described) {
      // The hrefs are read against the address that answered, which after a redirect is not the
      // one first asked. An element that yields no resource is passed over, and the listing goes
      // on.
      const auto resource = describedResource(described, response.url());
      return !resource || listing.take(*resource);
    });
    listing.finish();
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    HttpResponse response = propfind(path, "0", stop);
    // The href that names what was asked for says how the server names itself. Behind a proxy that serves it under
    // another path, as a listing finds the folder, only the segments of the path below the endpoint are the same.
    const std::string asked = canonicalPath(response.url().path);
    // Empty parts do not count: "docs//a.txt" has 2 segments, and the root "" has 0.
    const size_t segments =
        std::ranges::count_if(split(path, '/'), [](std::string_view part) { return !part.empty(); });
    const std::string_view below = lastSegments(asked, segments);
    // `found` is an exact match of the path; `byAnotherPath` is the best match by last segments
    // and is used only if no exact one turns up.
    std::optional<DavResource> found, byAnotherPath;
    response.eachXml("multistatus", {}, [&](const Xml &described) {
      const auto resource = describedResource(described, response.url());
      if (!resource || resource->origin.empty()) return true;
      // For "a" behind a proxy, both "/x/a" and its child "/x/a/a" end in the segment asked for,
      // so the shortest path wins: it is the resource itself. For the root, 0 segments match
      // everything, and hence only a folder is accepted there.
      if (resource->path == asked) {
        found = resource;
      } else if (lastSegments(resource->path, segments) == below && (segments > 0 || resource->dir) &&
                 (!byAnotherPath || resource->path.size() < byAnotherPath->path.size())) {
        byAnotherPath = resource;
      }
      // Only an exact match ends the reading. After a match by segments, a shorter or an exact one
      // may still follow.
      return !found;
    });
    if (!found) found = std::move(byAnotherPath);
    if (!found) throw Error(ErrorKind::NotFound, "no such resource");
    if (found->dir) return {.dir = true};
    if (found->size) return {.size = *found->size};

    // A server may leave out the length in its PROPFIND answer. A HEAD request then has to tell
    // it, at the cost of a second round trip, and a file whose size stays unknown is an error
    // rather than a size of 0.
    const HttpResponse head = ask("HEAD", path, {}, stop);
    if (!head.ok() || !fileSizeOf(head)) throw head.error("the server does not tell the file's size");
    return {.size = *fileSizeOf(head)};
  }

private:
  // Depth "0" covers the resource alone, "1" also its direct members. Naming the two properties
  // keeps the server from sending all that it knows of each resource.
  HttpResponse propfind(const std::string &path, const char *depth, const Stop &stop) const {
    return ask("PROPFIND", path, {{"depth", depth}, {"content-type", "application/xml"}}, stop,
               R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:">)"
               "<D:prop><D:resourcetype/><D:getcontentlength/></D:prop></D:propfind>");
  }
};

} // namespace

const Scheme kWebdav{kSettings, makeService<Webdav>};

} // namespace Cloud
