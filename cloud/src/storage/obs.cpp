// Huawei Cloud Object Storage Service.
#include "storage/schemes.h"
#include "storage/shared/object_store.h"
#include "storage/shared/sigv2.h"
#include "util/encoding.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"bucket"},
    {"endpoint"},
    {"access_key_id"},
    {"secret_access_key", Setting::Secret},
    {"enable_versioning", Setting::Switch},
};

// The dot that leads each suffix makes the match begin at a whole label, so a host that merely
// ends in the same letters does not pass.
bool isServiceHost(const std::string &host) {
  return host.ends_with(".myhuaweicloud.com") || host.ends_with(".myhuaweicloud.eu");
}

Url bucketUrl(const Settings &settings) {
  const std::string bucket = requireBucket(settings);
  const Url endpoint = parseEndpoint(settings.require("endpoint"));
  // A bare regional endpoint gets the bucket's name in front. A host that has the name already, or
  // a domain of the owner's, does not start with "obs." and stays as it is.
  return endpoint.host.starts_with("obs.") && isServiceHost(endpoint.host) ? virtualHost(endpoint, bucket) : endpoint;
}

/// Without a key it reads what is public.
class Obs : public ObjectStore {
public:
  explicit Obs(const Settings &settings)
      : ObjectStore(bucketUrl(settings), false),
        key_(ifComplete({settings.text("access_key_id"), settings.text("secret_access_key")})),
        signedName_(isOwnDomain(settings.text("bucket")) ? bucket_.host : settings.text("bucket")) {}

  std::string presign(const std::string &path, uint64_t seconds, const Stop &) override {
    const Url url = bucket_ / path;
    // Without a key the link is the plain URL, and `seconds` has no effect on it.
    return (key_ ? signer_.presign(url, resourceOf(path), *key_, expiryAfter(seconds)) : url).text();
  }

private:
  void sign(HttpRequest &request, const std::string &object, const Stop &) override {
    if (key_) signer_.sign(request, resourceOf(object), *key_);
  }

  /// A domain that the owner has bound to the bucket takes the bucket's place in a signature.
  bool isOwnDomain(const std::string &bucket) const { return !bucket_.host.starts_with(bucket + ".obs."); }

  // The slashes inside the object's name stay, the rest is encoded: for the signed name "photos",
  // "a b/c" gives "/photos/a%20b/c". Both presign and sign use this form.
  std::string resourceOf(const std::string &object) const {
    return "/" + signedName_ + "/" + percentEncode(object, "/");
  }

  const SigV2 signer_{"OBS", "x-obs-", "AccessKeyId"};
  const std::optional<AccessKey> key_;
  const std::string signedName_;
};

} // namespace

const Scheme kObs{kSettings, makeService<Obs>};

} // namespace Cloud
