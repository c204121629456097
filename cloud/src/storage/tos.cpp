// Volcengine Torch Object Storage.
#include "storage/schemes.h"
#include "storage/shared/object_store.h"
#include "storage/shared/sigv4.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"bucket"},
    {"endpoint"},
    {.name = "region", .preset = "cn-beijing"},
    {"access_key_id", Setting::Text, "tos_access_key_id volcengine_access_key_id"},
    {"secret_access_key", Setting::Secret, "tos_secret_access_key volcengine_secret_access_key"},
    {"security_token", Setting::Secret, "tos_security_token volcengine_session_token"},
    {"disable_config_load", Setting::Switch},
    {"skip_signature", Setting::Switch},
};

// With bucket "photos", the host "photos.tos-cn-beijing.volces.com" already starts with
// "photos.tos" and stays as it is; otherwise the host "tos-cn-beijing.volces.com" goes to
// `virtualHost`. An empty bucket passes here and is refused by `signs()`.
Url bucketUrl(const Settings &settings) {
  const Url endpoint = parseEndpoint(settings.text("endpoint", "tos-" + settings.text("region") + ".volces.com"));
  const std::string bucket = settings.text("bucket");
  // An IPv6 address in brackets or a host of digits and dots cannot take the bucket as a
  // subdomain, so there the bucket goes into the path.
  const bool numeric =
      endpoint.host.starts_with('[') || endpoint.host.find_first_not_of("0123456789.") == std::string::npos;
  if (numeric) return endpoint / bucket;
  return bucket.empty() || endpoint.host.starts_with(bucket + ".tos") ? endpoint : virtualHost(endpoint, bucket);
}

// The first source that yields a key wins: the settings, then the TOS variables, then the
// VOLCENGINE ones. `disable_config_load` ends the search after the settings. Finding none is no
// error yet, because `skip_signature` may make a key needless.
std::optional<AccessKey> findKey(const Settings &settings) {
  const auto given = keyInSettings(settings, {"access_key_id", "secret_access_key", "security_token"});
  if (given || settings.on("disable_config_load")) return given;
  const auto own = keyInEnvironment({"TOS_ACCESS_KEY", "TOS_SECRET_KEY", "TOS_SECURITY_TOKEN"});
  return own ? own : keyInEnvironment({"VOLCENGINE_ACCESS_KEY", "VOLCENGINE_SECRET_KEY", "VOLCENGINE_SESSION_TOKEN"});
}

class Tos : public ObjectStore {
public:
  explicit Tos(const Settings &settings)
      : ObjectStore(bucketUrl(settings), false), settings_(settings),
        key_(findKey(settings)), signer_{
                                     settings.text("region"), "tos", {"TOS4-HMAC-SHA256", "", "request", "X-Tos-"}} {}

  std::string presign(const std::string &path, uint64_t seconds, const Stop &) override {
    // `signs()` runs first and throws if the bucket or key is missing, so `*key_` is read only
    // when there is one. With `skip_signature` the plain URL is returned and `seconds` has no
    // effect.
    return (signs() ? signer_.presign(bucket_ / path, *key_, seconds) : bucket_ / path).text();
  }

private:
  void sign(HttpRequest &request, const std::string &, const Stop &) override {
    // The store signs only the host and its own headers.
    auto range = request.headers.extract("range");
    if (signs()) signer_.sign(request, *key_);
    // The range was taken out so that the signature does not cover it, and must be back before the
    // request is sent. If there was none, the extracted node is empty and inserting it does
    // nothing.
    request.headers.insert(std::move(range));
  }

  ObjectPage fetchPage(const std::string &prefix, const std::string &from, size_t limit, const Stop &stop) override {
    return parseBucketListing(askForPage(prefix, from, limit, stop).json());
  }

  /// Throws for what construction lets pass: no bucket, or no key.
  bool signs() const {
    // The bucket is checked before `skip_signature`, since unsigned requests need one too. A
    // return of true promises the callers that `key_` holds a value.
    requireBucket(settings_);
    if (settings_.on("skip_signature")) return false;
    if (!key_) throw noCredentials();
    return true;
  }

  const Settings settings_;
  // Looked up once, at construction; later changes to the environment do not reach a service that
  // already exists.
  const std::optional<AccessKey> key_;
  const SigV4 signer_;
};

} // namespace

const Scheme kTos{kSettings, makeService<Tos>};

} // namespace Cloud
