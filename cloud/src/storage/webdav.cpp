// A WebDAV server.
#include "storage/schemes.h"
#include "storage/shared/dav_listing.h"
#include "storage/shared/web_server.h"
#include "transport/http_range.h"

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
  explicit Webdav(const Settings &settings) : WebServer(settings) { parseEndpoint(endpoint_); }

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    HttpResponse response = propfind(folder.empty() ? "" : folder + "/", "1", stop);
    const Xml multistatus = response.xml("multistatus");
    const auto self = findSelf(multistatus, response.url());
    if (self && !self->dir) throw Error(ErrorKind::NotADirectory, "not a folder");
    const std::string listed = self ? self->path : canonicalPath(response.url().path);
    eachResource(multistatus, response.url(), [&](const DavResource &resource) {
      const Metadata metadata{resource.dir, resource.dir ? std::nullopt : resource.size};
      return !liesDirectlyIn(resource.path, listed) || sink({lastSegment(resource.path), metadata});
    });
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    HttpResponse response = propfind(path, "0", stop);
    const std::string asked = canonicalPath(response.url().path);
    std::optional<DavResource> found;
    eachResource(response.xml("multistatus"), response.url(), [&](const DavResource &resource) {
      if (resource.path == asked) found = resource;
      return !found;
    });
    if (!found) throw Error(ErrorKind::NotFound, "no such resource");
    if (found->dir) return {.dir = true};
    if (found->size) return {.size = *found->size};

    const HttpResponse head = ask("HEAD", path, {}, stop);
    if (!head.ok() || !fileSizeOf(head)) throw head.error("the server does not tell the file's size");
    return {.size = *fileSizeOf(head)};
  }

private:
  /// The folder asked for; or, behind a proxy that knows it by another path, the folder that is the parent of the
  /// others.
  static std::optional<DavResource> findSelf(const Xml &multistatus, const Url &answered) {
    const std::string asked = canonicalPath(answered.path);
    std::optional<DavResource> exact, shortest;
    std::string longest;
    size_t count = 0;
    eachResource(multistatus, answered, [&](const DavResource &resource) {
      ++count;
      if (resource.path == asked) exact = resource;
      if (resource.dir && (!shortest || resource.path.size() < shortest->path.size())) shortest = resource;
      if (resource.path.size() > longest.size()) longest = resource.path;
      return !exact;
    });
    if (exact || !shortest) return exact;
    const bool isParent = shortest->path == "/" || longest.starts_with(shortest->path + "/");
    const bool isEmptyFolder = count == 1 && !shortest->path.starts_with(asked == "/" ? asked : asked + "/");
    return isParent || isEmptyFolder ? shortest : std::nullopt;
  }

  HttpResponse propfind(const std::string &path, const char *depth, const Stop &stop) const {
    return ask("PROPFIND", path, {{"depth", depth}, {"content-type", "application/xml"}}, stop,
               R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:">)"
               "<D:prop><D:resourcetype/><D:getcontentlength/></D:prop></D:propfind>");
  }
};

} // namespace

const Scheme kWebdav{kSettings, makeService<Webdav>};

} // namespace Cloud
