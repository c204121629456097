// Backblaze B2, by its native API.
#include "storage/schemes.h"
#include "storage/shared/expiring.h"
#include "storage/shared/object_store.h"
#include "storage/shared/sigv4.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"bucket"}, {"bucket_id"}, {"application_key_id"}, {"application_key", Setting::Secret}};

/// What authorising gives: a token, and the hosts that serve the account.
struct Session {
  bool operator==(const Session &other) const { return token == other.token; }

  std::string token;
  Url api, downloads;
};

Url apiCall(const std::string &name) { return parseEndpoint("api.backblazeb2.com") / ("b2api/v2/" + name); }

Url movedTo(Url host, const Url &url) {
  host.path = url.path;
  host.query = url.query;
  return host;
}

/// URLs are built without regard to their host, which `sign` takes from the session.
class B2 : public ObjectStore {
public:
  explicit B2(const Settings &settings)
      : ObjectStore(Url() / "file" / settings.require("bucket")), bucketId_(settings.require("bucket_id")),
        keyId_(settings.require("application_key_id")), key_(settings.require("application_key")) {}

  std::string presign(const std::string &path, uint64_t seconds, const Stop &stop) override {
    requireAtMostAWeek(seconds);
    const Pairs wish{
        {"bucketId", bucketId_}, {"fileNamePrefix", path}, {"validDurationInSeconds", std::to_string(seconds)}};
    HttpResponse response = query(apiCall("b2_get_download_authorization"), wish, stop);
    Url url = movedTo(session(stop).downloads, bucket_ / path);
    url.addQuery({{"Authorization", tokenIn(response)}});
    return url.text();
  }

private:
  void sign(HttpRequest &request, const std::string &object, const Stop &stop) override {
    const Session current = session(stop);
    request.url = movedTo(object.empty() ? current.api : current.downloads, request.url);
    request.headers["authorization"] = current.token;
  }

  bool discardToken(const HttpRequest &refused) override {
    session_.discard({refused.headers.at("authorization")});
    return true;
  }

  ObjectPage fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop) override {
    const Pairs wish{{"bucketId", bucketId_},
                     {"prefix", prefix},
                     {"delimiter", "/"},
                     {"startFileName", from},
                     {"maxFileCount", std::to_string(limit)}};
    const Json answer = query(apiCall("b2_list_file_names"), wish, stop).json();
    ObjectPage page{.next = answer["nextFileName"].text()};
    answer["files"].each([&](const Json &file) {
      page.entries.push_back(
          {file["fileName"].text(), {file["action"].text() == "folder", parseSize(file["contentLength"].text())}});
      return true;
    });
    return page;
  }

  Session session(const Stop &stop) {
    return session_.get(stop, [&]() -> Expiring<Session>::Lease {
      HttpResponse response =
          send({"GET", apiCall("b2_authorize_account"), {{"authorization", basicAuthorization(keyId_, key_)}}}, stop);
      if (!response.ok()) throw errorOf(response);
      const Json answer = response.json();
      const auto api = Url::parse(answer["apiUrl"].text()), downloads = Url::parse(answer["downloadUrl"].text());
      if (!api || !downloads) throw response.error("the answer does not name the account's hosts");
      return {{tokenIn(response), *api, *downloads}, std::chrono::hours(24)};
    });
  }

  static std::string tokenIn(HttpResponse &response) {
    const std::string token = response.json()["authorizationToken"].text();
    if (token.empty()) throw response.error("the answer holds no token");
    return token;
  }

  const std::string bucketId_, keyId_, key_;
  Expiring<Session> session_;
};

} // namespace

const Scheme kB2{kSettings, makeService<B2>};

} // namespace Cloud
