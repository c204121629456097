// Tencent Cloud Object Storage.
#include "storage/schemes.h"
#include "storage/shared/access_key.h"
#include "storage/shared/object_store.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/text.h"

#include <algorithm>

namespace Cloud {

namespace {

// Reaches a bucket by its own host name and signs requests with SHA-1 HMACs. The constructor
// settles the bucket's address and the key once; presign and sign then both build their fields
// with signatureOf, the one placing them in the query and the other in a header. With no key, both
// leave the request unsigned.
constexpr Setting kSettings[] = {
    {"bucket"},
    {"endpoint"},
    {"secret_id"},
    {"secret_key", Setting::Secret},
    {"security_token", Setting::Secret},
    {"enable_versioning", Setting::Switch},
    {"disable_config_load", Setting::Switch},
};

constexpr const char *kTokenName = "x-cos-security-token";

// Scheme, host and port are kept from the endpoint; a path or query in it is dropped. With bucket
// "b-1", a host "b-1.cos.test" stays as it is, so that the bucket does not come twice.
Url bucketUrl(const Settings &settings) {
  const std::string bucket = requireBucket(settings), text = settings.require("endpoint");
  const auto endpoint = Url::parse(trimSpace(text));
  if (!endpoint) throw configError("endpoint host is empty").with("endpoint", text);
  const Url origin{.scheme = endpoint->scheme, .host = endpoint->host, .port = endpoint->port};
  return origin.host.starts_with(bucket + ".") ? origin : virtualHost(origin, bucket);
}

// A key in the settings wins over the environment, which is not read at all when
// disable_config_load is on.
std::optional<AccessKey> findKey(const Settings &settings) {
  const auto given = keyInSettings(settings, {"secret_id", "secret_key", "security_token"});
  if (given || settings.on("disable_config_load")) return given;
  return keyInEnvironment({"TENCENTCLOUD_SECRET_ID", "TENCENTCLOUD_SECRET_KEY", "TENCENTCLOUD_SECURITY_TOKEN"});
}

std::string namesOf(const Pairs &pairs) {
  std::string names;
  for (const auto &[name, value] : pairs) names += (names.empty() ? "" : ";") + name;
  return names;
}

/// The fields of a signature over the request's query and headers, whose names are in lower case already.
Pairs signatureOf(HttpRequest request, const AccessKey &key, uint64_t seconds) {
  // The store refuses a period that has not begun by its own clock.
  constexpr std::time_t kClockSlack = 300;
  // Start and end in seconds, joined by a semicolon: at 1700000000 the period starts at
  // 1699999700.
  const std::string period =
      std::to_string(std::time(nullptr) - kClockSlack) + ";" + std::to_string(expiryAfter(seconds));
  // The request is a copy, so this host is signed without being added to the caller's request.
  request.headers["host"] = request.url.authority();
  const Pairs headers(request.headers.begin(), request.headers.end());
  Pairs query = request.url.queryPairs();
  // The same sorted pairs feed both the canonical text and q-url-param-list, so the names and the
  // signed values cannot disagree in order.
  std::ranges::sort(query);

  const std::string canonical = lowerCased(request.method) + "\n" + percent_decode(request.url.path) + "\n" +
                                encodePairs(query) + "\n" + encodePairs(headers) + "\n";
  // The secret signs the period first; the hex text of that result, not its raw bytes, is the key
  // for this text.
  const std::string text = "sha1\n" + period + "\n" + Hex::encode(digest(Hash::Sha1, canonical)) + "\n";
  return {{"q-sign-algorithm", "sha1"},
          {"q-ak", key.id},
          {"q-sign-time", period},
          {"q-key-time", period},
          {"q-header-list", namesOf(headers)},
          {"q-url-param-list", namesOf(query)},
          {"q-signature", Hex::encode(hmac(Hash::Sha1, Hex::encode(hmac(Hash::Sha1, key.secret, period)), text))}};
}

/// Without a key it reads what is public.
class Cos : public ObjectStore {
public:
  explicit Cos(const Settings &settings) : ObjectStore(bucketUrl(settings), false), key_(findKey(settings)) {}

  std::string presign(const std::string &path, uint64_t seconds, const Stop &) override {
    Url url = bucket_ / path;
    if (key_) url.addQuery(signatureOf({"GET", url}, *key_, seconds));
    // Added after signing, so the token is not among the names in q-url-param-list.
    if (key_ && !key_->token.empty()) url.addQuery({{kTokenName, key_->token}});
    return url.text();
  }

private:
  void sign(HttpRequest &request, const std::string &, const Stop &) override {
    if (!key_) return;
    // Set before signatureOf runs, so that the token is signed with the other headers;
    // authorization follows after, as it cannot cover itself.
    if (!key_->token.empty()) request.headers[kTokenName] = key_->token;
    std::string header;
    for (const auto &[name, value] : signatureOf(request, *key_, 900))
      header += (header.empty() ? "" : "&") + name + "=" + value;
    request.headers["authorization"] = header;
  }

  const std::optional<AccessKey> key_;
};

} // namespace

const Scheme kCos{kSettings, makeService<Cos>};

} // namespace Cloud
