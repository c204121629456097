// OpenStack Swift. The endpoint is the account's storage URL.
#include "storage/schemes.h"
#include "storage/shared/object_store.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/text.h"

#include <set>

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"endpoint"},
    {"container"},
    {"token", Setting::Secret},
    {"temp_url_key", Setting::Secret},
    {.name = "temp_url_hash_algorithm", .preset = "sha256"},
};

// Both settings must be given. The constructor calls this while it sets up its base, so a missing
// one fails when the service is made and not at the first request.
Url containerUrl(const Settings &settings) {
  const std::string endpoint = settings.require("endpoint", "missing endpoint for Swift");
  const std::string container = settings.require("container", "missing container for Swift");
  return parseEndpoint(endpoint) / container;
}

// The name is lowered before it is compared, so "SHA256" finds Hash::Sha256. An unknown name
// throws out of the constructor, before any URL could be signed with it.
Hash hashOf(const std::string &name) {
  constexpr std::pair<std::string_view, Hash> kHashes[] = {
      {"sha1", Hash::Sha1}, {"sha256", Hash::Sha256}, {"sha512", Hash::Sha512}};
  for (const auto &[known, hash] : kHashes)
    if (known == lowerCased(name)) return hash;
  throw configError("unsupported temp_url_hash_algorithm: " + name + ". Expected: sha1, sha256, or sha512");
}

/// Some clients mark a folder with an empty object of its name.
bool marksFolder(std::string_view contentType) { return contentType.starts_with("application/directory"); }

// Requests are authorized in one of two ways: by a token in a header, or by a signature in the URL
// made with `temp_url_key`. The token wins when both are set, and with neither the requests go out
// unsigned.
class Swift : public ObjectStore {
public:
  explicit Swift(const Settings &settings)
      : ObjectStore(containerUrl(settings)), token_(settings.text("token")), urlKey_(settings.text("temp_url_key")),
        hash_(hashOf(settings.text("temp_url_hash_algorithm"))) {}

  void list(const std::string &folder, const EntrySink &sink, const Stop &stop) override {
    // A marked folder that holds something is listed twice.
    std::set<std::string> folders;
    // A marker object "a" and the subdir "a/" both trim to "a". The first one reaches the sink;
    // for the second the insertion fails and true is returned, which goes on without a call. Files
    // skip the set, as their names need no such check.
    const auto once = [&](const Entry &entry) {
      return (entry.metadata.dir && !folders.emplace(trimEnd(entry.name, '/')).second) || sink(entry);
    };
    ObjectStore::list(folder, once, stop);
  }

  std::string presign(const std::string &path, uint64_t seconds, const Stop &) override {
    // A token is no help here, because a presigned URL has to carry its own proof. The key is
    // needed even when all other requests use the token.
    if (urlKey_.empty()) throw Error(ErrorKind::Unsupported, "this service cannot presign without temp_url_key");
    return temporaryUrl(bucket_ / path, seconds).text();
  }

private:
  // With only the key, a request with an empty `object` stays unsigned, since a temporary URL is
  // made for one object. The signature lasts 900 seconds from the moment of signing.
  void sign(HttpRequest &request, const std::string &object, const Stop &) override {
    if (!token_.empty())
      request.headers["x-auth-token"] = token_;
    else if (!urlKey_.empty() && !object.empty())
      request.url = temporaryUrl(request.url, 900);
  }

  /// Good for GET and HEAD.
  Url temporaryUrl(Url url, uint64_t seconds) const {
    // What stands before the API's version belongs to a proxy, and the store does not see it.
    const size_t version = bucket_.path.find("/v1/");
    // For a container at "/proxy/v1/AUTH_a/c", the object "o" is signed as "/v1/AUTH_a/c/o". The
    // position is sought in the container's path, so a "/v1/" within an object's name does not
    // count; without any, the whole path is signed. Swift checks the signature against the decoded
    // path, hence the decoding.
    const std::string path = percent_decode(url.path.substr(version == std::string::npos ? 0 : version));
    const std::string expiry = std::to_string(expiryAfter(seconds));
    // The same `expiry` text goes into the signed lines and into the query. The store computes the
    // signature again from the query's value, so the two must not differ.
    url.addQuery({{"temp_url_sig", Hex::encode(hmac(hash_, urlKey_, "GET\n" + expiry + "\n" + path))},
                  {"temp_url_expires", expiry}});
    return url;
  }

  /// A store may cut a page below the limit, so only an empty one ends the listing.
  ObjectPage fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop) override {
    HttpResponse response = query(bucket_,
                                  {{"format", "json"},
                                   {"delimiter", "/"},
                                   {"prefix", prefix},
                                   {"marker", from},
                                   {"limit", std::to_string(limit)}},
                                  stop);
    ObjectPage page;
    // Swift answers 204 without a body when nothing matches, and parsing that as JSON would throw.
    // The empty page ends the listing.
    if (response.status() == 204) return page;
    response.json().each([&](const Json &item) {
      // Each item overwrites `next`, so the last name on the page becomes the marker for the
      // following one. If the last item is the subdir "a/c/", the next request starts after
      // "a/c/".
      page.next = item[item["subdir"] ? "subdir" : "name"].text();
      const bool dir = page.next.ends_with('/') || marksFolder(item["content_type"].text());
      page.entries.push_back({page.next, {dir, parseSize(item["bytes"].text())}});
      return true;
    });
    return page;
  }

  // Without this, a marker object would be described as an ordinary file of no bytes.
  std::optional<Metadata> describe(const HttpResponse &response) const override {
    return marksFolder(response.header("content-type")) ? Metadata{.dir = true} : ObjectStore::describe(response);
  }

  /// Temporary URLs cannot list.
  bool isFolder(const std::string &path, const Stop &stop) override {
    // With a key but no token the answer is false without a request. With neither, the listing is
    // still tried, as the container may be public.
    return (!token_.empty() || urlKey_.empty()) && ObjectStore::isFolder(path, stop);
  }

  const std::string token_, urlKey_;
  const Hash hash_;
};

} // namespace

const Scheme kSwift{kSettings, makeService<Swift>};

} // namespace Cloud
