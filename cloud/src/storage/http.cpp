// A plain web server. It has no listings.
#include "storage/schemes.h"
#include "storage/shared/web_server.h"
#include "transport/http_range.h"
#include "util/encoding.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {{"endpoint"}, {"username"}, {"password", Setting::Secret}, {"token", Setting::Secret}};

class Http : public WebServer {
public:
  using WebServer::WebServer;

  void list(const std::string &, const EntrySink &, const Stop &) override {
    throw Error(ErrorKind::Unsupported, "this service cannot list");
  }

  Metadata stat(const std::string &path, const Stop &stop) override {
    HttpResponse response = ask("HEAD", path, {}, stop);
    // Servers send a folder's name on to the same name with a slash.
    const bool dir = percent_decode(response.url().path).ends_with("/" + path + "/");
    if (dir && (response.ok() || response.status() == 403)) return {.dir = true};

    // Some servers know no HEAD, and a signed link that a redirect leads to is good for GET alone.
    if (response.ok() ? !fileSizeOf(response) : response.status() != 404 && response.status() != 401)
      response = ask("GET", path, {{"range", "bytes=0-0"}}, stop);
    if (response.status() == 416) return {.size = 0};
    if (!response.ok()) throw response.error();
    if (const auto size = fileSizeOf(response)) return {.size = *size};
    throw response.error("the server does not tell the file's size");
  }
};

} // namespace

const Scheme kHttp{kSettings, makeService<Http>};

} // namespace Cloud
