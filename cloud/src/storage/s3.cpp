// Amazon S3, and the stores that speak its protocol.
#include "storage/schemes.h"
#include "storage/shared/aws_credentials.h"
#include "storage/shared/object_store.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/text.h"

namespace Cloud {

namespace {

constexpr Setting kSettings[] = {
    {"bucket", Setting::Text, "bucket_name aws_bucket aws_bucket_name"},
    {"enable_versioning", Setting::Switch},
    {"endpoint", Setting::Text, "endpoint_url aws_endpoint aws_endpoint_url"},
    {"region", Setting::Text, "aws_region"},
    {"profile", Setting::Text, "aws_profile"},
    {"access_key_id", Setting::Text, "aws_access_key_id"},
    {"secret_access_key", Setting::Secret, "aws_secret_access_key"},
    {"session_token", Setting::Secret, "token aws_token aws_session_token"},
    {"role_arn"},
    {"external_id"},
    {"role_session_name"},
    {"assume_role_duration_seconds", Setting::Number},
    {"assume_role_session_tags", Setting::Map},
    {"disable_config_load", Setting::Switch},
    {"disable_ec2_metadata", Setting::Switch},
    {"skip_signature", Setting::Switch},
    {"allow_anonymous", Setting::Switch},
    {"server_side_encryption", Setting::Text, "aws_server_side_encryption"},
    {"server_side_encryption_aws_kms_key_id", Setting::Text, "aws_sse_kms_key_id"},
    {"server_side_encryption_customer_algorithm"},
    {"server_side_encryption_customer_key", Setting::Secret, "aws_sse_customer_key_base64"},
    {"server_side_encryption_customer_key_md5"},
    {"default_storage_class"},
    {"enable_virtual_host_style", Setting::Switch, "virtual_hosted_style_request aws_virtual_hosted_style_request"},
    {"batch_max_operations", Setting::Number},
    {"delete_max_size", Setting::Number},
    {"disable_stat_with_override", Setting::Switch},
    {"checksum_algorithm", Setting::Text, "aws_checksum_algorithm"},
    {"disable_write_with_if_match", Setting::Switch},
    {"enable_write_with_append", Setting::Switch},
    {"disable_list_objects_v2", Setting::Switch},
    {"enable_request_payer", Setting::Switch, "request_payer aws_request_payer"},
    {"default_acl"},
};

std::string regionOf(const Settings &settings) {
  // The option wins over AWS_REGION, and that over AWS_DEFAULT_REGION.
  const std::string region = settings.text("region", environment("AWS_REGION", environment("AWS_DEFAULT_REGION")));
  if (region.empty())
    throw configError("region is missing. Please detect the bucket's region and give it as an option, or set it in "
                      "the environment as AWS_REGION.");
  return region;
}

/// The zone of a directory bucket, which is named "NAME--usw2-az1--x-s3"; empty for any other bucket.
std::string zoneOf(std::string_view bucket, const std::string &region) {
  constexpr std::string_view kSuffix = "--x-s3";
  if (!bucket.ends_with(kSuffix)) return "";
  bucket.remove_suffix(kSuffix.size());
  // The last mark counts, as the name may hold "--" itself: "my--data--usw2-az1" gives the zone
  // "usw2-az1".
  const size_t mark = bucket.rfind("--");
  if (mark == bucket.npos || !contains(bucket.substr(mark), "-az"))
    throw configError("the directory bucket's name holds no zone");

  // A zone abbreviates its region: "apne1" is ap-northeast-1.
  std::string abbreviation = region;
  // Each word shrinks to its first letter. "ap-northeast-1" becomes "ap-neast-1", then "ap-ne-1",
  // and without its dashes "apne1".
  for (const std::string_view word : {"north", "south", "east", "west", "central"})
    if (const size_t at = abbreviation.find(word); at != abbreviation.npos) abbreviation.erase(at + 1, word.size() - 1);
  std::erase(abbreviation, '-');
  const std::string zone(bucket.substr(mark + 2));
  // The dash keeps "use1" from matching a zone that starts with "use10".
  if (!zone.starts_with(abbreviation + "-"))
    throw configError("the directory bucket's zone is not in the region").with("region", region);
  return zone;
}

// Runs while the base class is built, so a wrong checksum name, region or zone already fails in
// the constructor and not at the first request.
Url bucketUrl(const Settings &settings) {
  const std::string bucket = requireBucket(settings);
  if (const std::string checksum = settings.text("checksum_algorithm", "md5");
      checksum != "md5" && checksum != "crc32c")
    throw configError(jsonString(checksum) + " is not a supported checksum algorithm");

  const std::string region = regionOf(settings), zone = zoneOf(bucket, region), domain = awsDomain(region);
  const std::string publicHost = (zone.empty() ? "s3" : "s3express-" + zone) + "." + region + "." + domain;
  // The "endpoint" setting comes first, then AWS_ENDPOINT_URL, AWS_ENDPOINT, AWS_S3_ENDPOINT and
  // last the public host. With "disable_config_load" the environment is passed over here.
  const std::string preset =
      environment("AWS_ENDPOINT_URL", environment("AWS_ENDPOINT", environment("AWS_S3_ENDPOINT", publicHost)));
  Url url = parseEndpoint(settings.text("endpoint", settings.on("disable_config_load") ? publicHost : preset));
  // Holds for hosts in the AWS domain alone; an endpoint elsewhere is taken as given. Since the
  // end of the host is compared, the bucket's name may stand in front.
  if (!zone.empty() && url.host.ends_with(domain) && !url.host.ends_with(publicHost))
    throw configError("the endpoint is not that of the directory bucket's zone").with("endpoint", url.origin());

  // The address that AWS shows for a bucket has its name in it already.
  const bool named = url.host.starts_with(bucket + ".s3") && url.host.ends_with(domain);
  // The bucket goes into the path by default. A directory bucket gets it in the host even if the
  // virtual host style is off.
  if (!named && zone.empty() && !settings.on("enable_virtual_host_style")) return url / bucket;
  return named ? url : virtualHost(url, bucket);
}

Headers customerKeyHeaders(const Settings &settings) {
  const std::string setting = "server_side_encryption_customer_", header = "x-amz-server-side-encryption-customer-";
  const std::string key = settings.text(setting + "key");
  // An empty result marks that there is no customer key; presign relies on this.
  if (key.empty()) return {};
  // The sum is taken over the decoded bytes of the key, not over its Base64 text. A sum in the
  // settings is used in its place.
  const std::string md5 = Base64::encode(digest(Hash::Md5, fromBase64(key).value_or("")));
  return {{header + "algorithm", settings.text(setting + "algorithm", "AES256")},
          {header + "key", key},
          {header + "key-md5", settings.text(setting + "key_md5", md5)}};
}

class S3 : public ObjectStore {
public:
  explicit S3(const Settings &settings)
      : ObjectStore(bucketUrl(settings), !settings.on("disable_list_objects_v2")), settings_(settings),
        customerKey_(customerKeyHeaders(settings)), signer_{regionOf(settings), "s3"},
        credentials_(settings, signer_.region) {
    if (settings.on("enable_request_payer")) payer_ = {{"x-amz-request-payer", "requester"}};
    // A directory bucket has its own service name in the signature and its own name for the
    // session's token. isDirectoryBucket reads settings_ and signer_, so this can run only after
    // both are set.
    if (isDirectoryBucket()) signer_ = {signer_.region, "s3express", {.tokenName = "S3session-Token"}};
  }

  std::string presign(const std::string &path, uint64_t seconds, const Stop &stop) override {
    if (!customerKey_.empty()) throw Error(ErrorKind::Unsupported, "a URL cannot carry the customer key");
    Url url = bucket_ / path;
    // A link has no headers, so the payer goes into the query, and before signing, so that the
    // signature covers it.
    url.addQuery(payer_);
    const auto key = signingKey(stop);
    return (key ? signer_.presign(url, *key, seconds) : url).text();
  }

private:
  void sign(HttpRequest &request, const std::string &object, const Stop &stop) override {
    request.headers.insert(payer_.begin(), payer_.end());
    // An empty object means a request to the bucket itself, such as a listing, which has no object
    // to decrypt. The headers are added before the signer runs, so that it can cover them.
    if (!object.empty()) request.headers.insert(customerKey_.begin(), customerKey_.end());
    if (const auto key = signingKey(stop)) signer_.sign(request, *key);
  }

  /// Nothing for anonymous access.
  std::optional<AccessKey> signingKey(const Stop &stop) {
    if (settings_.on("skip_signature")) return std::nullopt;
    const auto key = credentials_.get(stop);
    if (!key && !settings_.on("allow_anonymous")) throw noCredentials();
    // For a directory bucket the account's key serves just to open a session, and the session's
    // own key signs the requests. session_ keeps that key between calls. Without an account key no
    // session is opened and the request goes out unsigned.
    return key && isDirectoryBucket() ? session_.get(stop, [&] { return createSession(*key, stop); }) : key;
  }

  // bucketUrl has put the same name and region through zoneOf before, so a name with a bad zone
  // does not get this far.
  bool isDirectoryBucket() const { return !zoneOf(settings_.text("bucket"), signer_.region).empty(); }

  KeyCache::Lease createSession(const AccessKey &key, const Stop &stop) {
    // ReadOnly is enough for a session that serves to list, stat and read.
    HttpRequest request{"GET", bucket_, {{"x-amz-create-session-mode", "ReadOnly"}}};
    request.url.query = "session";
    // Signed here with the account's key, because sign would ask signingKey for the very session
    // that is being made. The fresh signer lacks the special token name, so a token of the
    // account's key goes under the usual one.
    SigV4{signer_.region, signer_.service}.sign(request, key);
    HttpResponse response = send(std::move(request), stop);
    if (!response.ok()) throw errorOf(response);
    return temporaryKey(response.xml("CreateSessionResult")["Credentials"]);
  }

  const Settings settings_;
  const Headers customerKey_;
  Pairs payer_;
  SigV4 signer_;
  // Must stay below signer_: members are built in the order of their declaration, and this one
  // takes its region from there.
  AwsCredentials credentials_;
  KeyCache session_;
};

} // namespace

const Scheme kS3{kSettings, makeService<S3>};

} // namespace Cloud
