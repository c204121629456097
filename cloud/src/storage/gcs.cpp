// Google Cloud Storage, by its XML API.
#include "storage/schemes.h"
#include "storage/shared/google_credentials.h"
#include "storage/shared/object_store.h"
#include "storage/shared/sigv4.h"

namespace Cloud {

namespace {

// Addresses objects by path below the endpoint and bucket, and authorizes requests with a bearer
// token from credentials_. Presigning instead uses a service account's key, since a token travels
// in a header that a URL cannot carry. Both paths respect skip_signature, and token decides
// whether going without credentials is allowed.
constexpr Setting kSettings[] = {
    {"bucket", Setting::Text, "bucket_name google_bucket google_bucket_name"},
    {.name = "endpoint", .preset = "https://storage.googleapis.com"},
    {.name = "scope", .preset = "https://www.googleapis.com/auth/devstorage.read_write"},
    {"service_account", Setting::Text, "google_service_account service_account_path google_service_account_path"},
    {"credential", Setting::Secret, "service_account_key google_service_account_key"},
    {"credential_path", Setting::Text, "google_application_credentials"},
    {"predefined_acl"},
    {"default_storage_class"},
    {"skip_signature", Setting::Switch, "google_skip_signature"},
    {"allow_anonymous", Setting::Switch},
    {"disable_vm_metadata", Setting::Switch},
    {"disable_config_load", Setting::Switch},
    {"token", Setting::Secret},
};

Url bucketUrl(const Settings &settings) {
  const std::string bucket = requireBucket(settings);
  return parseEndpoint(settings.text("endpoint")) / bucket;
}

class Gcs : public ObjectStore {
public:
  explicit Gcs(const Settings &settings)
      : ObjectStore(bucketUrl(settings)), credentials_(settings), skipsSignature_(settings.on("skip_signature")),
        allowsAnonymous_(settings.on("allow_anonymous")) {}

  std::string presign(const std::string &path, uint64_t seconds, const Stop &stop) override {
    // The V4 signing scheme with Google's own names and an RSA signature in place of an HMAC.
    const SigV4 signer{
        "auto",
        "storage",
        {.algorithm = "GOOG4-RSA-SHA256", .terminator = "goog4_request", .prefix = "X-Goog-", .rsa = true}};
    // With a key, no token is asked for. With skip_signature on, the key is passed over, token
    // returns empty, and the plain URL below is the result.
    if (const auto key = skipsSignature_ ? std::nullopt : credentials_.serviceAccountKey())
      return signer.presign(bucket_ / path, *key, seconds).text();
    // An empty token means anonymous access, for which the plain URL does; token throws if that is
    // not allowed.
    if (token(stop).empty()) return (bucket_ / path).text();
    throw Error(ErrorKind::Unsupported, "this service cannot presign without a service account's key");
  }

private:
  void sign(HttpRequest &request, const std::string &object, const Stop &stop) override {
    if (const std::string bearer = token(stop); !bearer.empty()) request.headers["authorization"] = "Bearer " + bearer;
    // An object stored compressed would otherwise be unpacked, with neither size nor ranges.
    if (!object.empty()) request.headers["accept-encoding"] = "gzip";
  }

  bool discardToken(const HttpRequest &refused) override {
    // An anonymous request carried no token, so there is nothing to discard. Otherwise the token
    // is read from the refused request itself, which names exactly the one that failed.
    return refused.headers.contains("authorization") && credentials_.discard(bearerTokenOf(refused));
  }

  /// Empty for anonymous access.
  std::string token(const Stop &stop) {
    // Comes before the credentials are consulted, so skip_signature works without allow_anonymous.
    if (skipsSignature_) return "";
    const std::string found = credentials_.token(stop);
    if (found.empty() && !allowsAnonymous_) throw noCredentials();
    return found;
  }

  GoogleCredentials credentials_;
  const bool skipsSignature_, allowsAnonymous_;
};

} // namespace

const Scheme kGcs{kSettings, makeService<Gcs>};

} // namespace Cloud
