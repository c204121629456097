// A WebDAV server.
#include "storage/schemes.h"
#include "storage/shared/dav_listing.h"
#include "storage/shared/web_server.h"
#include "transport/http_range.h"
#include "util/encoding.h"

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
    const std::vector<DavResource> resources = parseMultistatus(response.xml("multistatus"));
    const DavResource *self = findSelf(resources, normalize_path(percent_decode(response.url().path)));
    if (self && !self->dir) throw Error(ErrorKind::NotADirectory, "not a folder");
    for (const DavResource &resource : resources) {
      const Metadata metadata{resource.dir, resource.dir ? std::nullopt : resource.size};
      if (&resource != self && !sink({resource.path.substr(resource.path.rfind('/') + 1), metadata})) return;
    }
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    const std::vector<DavResource> resources = parseMultistatus(propfind(path, "0", stop).xml("multistatus"));
    if (resources.empty()) throw Error(ErrorKind::NotFound, "no such resource");
    if (resources[0].dir) return {.dir = true};
    if (resources[0].size) return {.size = *resources[0].size};

    const HttpResponse head = ask("HEAD", path, {}, stop);
    if (!head.ok() || !fileSizeOf(head)) throw head.error("the server does not tell the file's size");
    return {.size = *fileSizeOf(head)};
  }

private:
  /// Behind a proxy the server knows the folder by another path than `asked`; it is then the parent of the others.
  static const DavResource *findSelf(const std::vector<DavResource> &resources, const std::string &asked) {
    if (resources.empty()) return nullptr;
    const auto [shortest, longest] =
        std::ranges::minmax_element(resources, {}, [](const DavResource &resource) { return resource.path.size(); });
    const bool isParent = shortest->path == "/" || longest->path.starts_with(shortest->path + "/");
    const bool isEmptyFolder =
        resources.size() == 1 && shortest->dir && !shortest->path.starts_with(asked == "/" ? asked : asked + "/");
    return shortest->path == asked || isParent || isEmptyFolder ? &*shortest : nullptr;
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
