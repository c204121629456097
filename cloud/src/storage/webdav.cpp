// A WebDAV server.
#include "storage/schemes.h"
#include "storage/shared/dav_listing.h"
#include "storage/shared/web_server.h"
#include "transport/http_range.h"

#include <algorithm>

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
    const std::vector<DavResource> resources = parseMultistatus(response.xml("multistatus"), response.url());
    const DavResource *self = findSelf(resources, canonicalPath(response.url().path));
    if (self && !self->dir) throw Error(ErrorKind::NotADirectory, "not a folder");
    const std::string listed = self ? self->path : canonicalPath(response.url().path);
    for (const DavResource &resource : resources) {
      const Metadata metadata{resource.dir, resource.dir ? 0 : resource.size.value_or(0)};
      if (liesDirectlyIn(resource.path, listed) && !sink({lastSegment(resource.path), metadata})) return;
    }
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    HttpResponse response = propfind(path, "0", stop);
    const std::vector<DavResource> resources = parseMultistatus(response.xml("multistatus"), response.url());
    const auto asked = std::ranges::find(resources, canonicalPath(response.url().path), &DavResource::path);
    if (asked == resources.end()) throw Error(ErrorKind::NotFound, "no such resource");
    if (asked->dir) return {.dir = true};
    if (asked->size) return {.size = *asked->size};

    const HttpResponse head = ask("HEAD", path, {}, stop);
    if (!head.ok() || !fileSizeOf(head)) throw head.error("the server does not tell the file's size");
    return {.size = *fileSizeOf(head)};
  }

private:
  /// The folder asked for; or, behind a proxy that knows it by another path, the folder that is the parent of the
  /// others.
  static const DavResource *findSelf(const std::vector<DavResource> &resources, const std::string &asked) {
    if (const auto found = std::ranges::find(resources, asked, &DavResource::path); found != resources.end())
      return &*found;
    const DavResource *shortest = nullptr, *longest = nullptr;
    for (const DavResource &resource : resources) {
      if (resource.dir && (!shortest || resource.path.size() < shortest->path.size())) shortest = &resource;
      if (!longest || resource.path.size() > longest->path.size()) longest = &resource;
    }
    if (!shortest) return nullptr;
    const bool isParent = shortest->path == "/" || longest->path.starts_with(shortest->path + "/");
    const bool isEmptyFolder = resources.size() == 1 && !shortest->path.starts_with(asked == "/" ? asked : asked + "/");
    return isParent || isEmptyFolder ? shortest : nullptr;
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
