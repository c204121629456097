// Alibaba Cloud Object Storage Service.
#include "storage/schemes.h"
#include "storage/shared/alibaba_credentials.h"
#include "storage/shared/object_store.h"
#include "storage/shared/sigv2.h"
#include "storage/shared/sigv4.h"
#include "util/encoding.h"
#include "util/text.h"
#include "util/timestamps.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"endpoint"},
    {"presign_endpoint"},
    {"bucket"},
    {"addressing_style"},
    {"presign_addressing_style"},
    {"enable_versioning", Setting::Switch},
    {"server_side_encryption"},
    {"server_side_encryption_key_id"},
    {"skip_signature", Setting::Switch},
    {"allow_anonymous", Setting::Switch},
    {"access_key_id"},
    {"access_key_secret", Setting::Secret},
    {"security_token", Setting::Secret},
    {"batch_max_operations", Setting::Number},
    {"delete_max_size", Setting::Number},
    {"role_arn"},
    {"role_session_name"},
    {"oidc_provider_arn"},
    {"oidc_token_file"},
    {"sts_endpoint"},
    {"external_id"},
};

/// `use` is "presign_" for the settings that stand before the plain ones in a signed URL, else empty.
Url bucketUrl(const Settings &settings, const std::string &use) {
  const std::string bucket = requireBucket(settings);
  // For a signed URL the search runs from "presign_addressing_style" to "addressing_style" to
  // "virtual". With an empty `use` the first two are the same setting. The endpoint below is found
  // in the same way.
  const std::string style = settings.text(use + "addressing_style", settings.text("addressing_style", "virtual"));
  const Url endpoint =
      parseEndpoint(settings.text(use + "endpoint", settings.text("endpoint", "oss-cn-hangzhou.aliyuncs.com")));
  // For the bucket "b", the host "b.oss-cn-hangzhou.aliyuncs.com" is kept, while
  // "oss-cn-hangzhou.aliyuncs.com" gets "b" in front. Without the test the name would stand there
  // twice.
  if (style == "virtual") return endpoint.host.starts_with(bucket + ".oss") ? endpoint : virtualHost(endpoint, bucket);
  if (style == "path") return endpoint / bucket;
  if (style == "cname") return endpoint;
  throw configError("the addressing style must be virtual, path or cname").with(use + "addressing_style", style);
}

/// Of "oss-REGION.aliyuncs.com" and its internal twin; empty for any other host.
std::string regionOf(std::string_view host) {
  constexpr std::string_view kDomain = ".aliyuncs.com", kLead = "oss-", kInternal = "-internal";
  if (!host.ends_with(kDomain)) return "";
  host.remove_suffix(kDomain.size());
  // Drops a bucket's name in front of the last label. With no dot left, rfind gives npos, and npos
  // + 1 wraps to 0, so nothing is removed. "b.oss-cn-hangzhou-internal" becomes
  // "oss-cn-hangzhou-internal", and in the end "cn-hangzhou".
  host.remove_prefix(host.rfind('.') + 1);
  if (host.ends_with(kInternal)) host.remove_suffix(kInternal.size());
  // An acceleration host has a word in the region's place, so it counts as a host without a
  // region.
  return host.starts_with(kLead) && !contains(host, "accelerate") ? std::string(host.substr(kLead.size())) : "";
}

/// New buckets take only the version 4 signature. That needs the region, so hosts that hide it get the older one.
class Oss : public ObjectStore {
public:
  // The base class is built first, so bucket_ is ready when v4_ takes its region from it. Links on
  // linkBase_ are signed for that region too, even if their own host shows none.
  explicit Oss(const Settings &settings)
      : ObjectStore(bucketUrl(settings, ""), false), settings_(settings),
        linkBase_(bucketUrl(settings, "presign_")), v4_{regionOf(bucket_.host),
                                                        "oss",
                                                        {"OSS4-HMAC-SHA256", "aliyun_v4", "aliyun_v4_request"}} {}

  std::string presign(const std::string &path, uint64_t seconds, const Stop &stop) override {
    HttpRequest request{"GET", linkBase_ / path};
    // A reference into the request, so that signatureOf sees the parameters added below.
    Url &url = request.url;
    const auto key = signingKey(stop);
    if (!key) return url.text();
    // The older signature takes the expiry that expiryAfter makes, the newer one the number of
    // seconds itself.
    if (v4_.region.empty()) return v1_.presign(url, resourceOf(path), *key, expiryAfter(seconds)).text();

    requireAtMostAWeek(seconds);
    const std::string time = compactTime(std::time(nullptr));
    url.addQuery({{"x-oss-signature-version", std::string(v4_.dialect.algorithm)},
                  {"x-oss-credential", v4_.credential(*key, time)},
                  {"x-oss-date", time},
                  {"x-oss-expires", std::to_string(seconds)}});
    if (!key->token.empty()) url.addQuery({{"x-oss-security-token", key->token}});
    // This has to come last: the signature covers the query as it stands, so a parameter added
    // later would make it invalid.
    url.addQuery({{"x-oss-signature", signatureOf(request, path, *key, time)}});
    return url.text();
  }

private:
  void sign(HttpRequest &request, const std::string &object, const Stop &stop) override {
    Headers &headers = request.headers;
    // Otherwise a range that passes the end is answered with the whole object.
    if (headers.contains("range")) headers["x-oss-range-behavior"] = "standard";
    const auto key = signingKey(stop);
    if (!key) return;
    if (v4_.region.empty()) return v1_.sign(request, resourceOf(object), *key);

    // One reading of the clock serves the header, the credential and the signature, which must
    // agree.
    const std::string time = headers["x-oss-date"] = compactTime(std::time(nullptr));
    headers["x-oss-content-sha256"] = "UNSIGNED-PAYLOAD";
    if (!key->token.empty()) headers["x-oss-security-token"] = key->token;
    // By now the x-oss- headers must be complete. The authorization header lies outside that
    // prefix and can follow.
    const std::string signature = signatureOf(request, object, *key, time);
    headers["authorization"] =
        std::string(v4_.dialect.algorithm) + " Credential=" + v4_.credential(*key, time) + ",Signature=" + signature;
  }

  std::string signatureOf(const HttpRequest &request, const std::string &object, const AccessKey &key,
                          const std::string &time) const {
    // The path has the bucket in it whatever the addressing style, so it can differ from the path
    // of the URL. It is encoded here because resourceOf returns the plain name. The last line
    // matches the x-oss-content-sha256 header that sign sends.
    return v4_.signature(request.method + "\n" + percentEncode(resourceOf(object), "/") + "\n" +
                             canonicalQuery(request.url) + "\n" + headerLines(request.headers, "x-oss-") +
                             "\n\nUNSIGNED-PAYLOAD",
                         key, time);
  }

  std::string resourceOf(const std::string &object) const { return "/" + settings_.text("bucket") + "/" + object; }

  /// Nothing for anonymous access.
  std::optional<AccessKey> signingKey(const Stop &stop) {
    // Tested first, so that no credentials are searched for. Otherwise a missing key is an error
    // unless anonymous access is allowed.
    if (settings_.on("skip_signature")) return std::nullopt;
    const auto key = key_.get(stop, [&] { return findAlibabaKey(settings_, stop); });
    if (!key && !settings_.on("allow_anonymous")) throw noCredentials();
    return key;
  }

  const Settings settings_;
  const Url linkBase_;
  const SigV2 v1_{"OSS", "x-oss-", "OSSAccessKeyId"};
  const SigV4 v4_;
  KeyCache key_;
};

} // namespace

const Scheme kOss{kSettings, makeService<Oss>};

} // namespace Cloud
