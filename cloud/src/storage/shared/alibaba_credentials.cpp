#include "storage/shared/alibaba_credentials.h"

#include "storage/shared/sigv4.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/platform.h"
#include "util/text.h"
#include "util/timestamps.h"

namespace Cloud {

namespace {

/// The token service's form of request: all is said in parameters, which a key signs if there is one.
KeyCache::Lease askForRole(const Settings &settings, Pairs fields, const std::optional<AccessKey> &key,
                           const Stop &stop) {
  const Url service =
      parseEndpoint(settings.text("sts_endpoint", environment("ALIBABA_CLOUD_STS_ENDPOINT", "sts.aliyuncs.com")));
  const std::string session =
      settings.text("role_session_name", environment("ALIBABA_CLOUD_ROLE_SESSION_NAME", "lmrcloud"));
  fields.insert(fields.end(), {{"Version", "2015-04-01"},
                               {"Format", "JSON"},
                               {"Timestamp", isoTime(std::time(nullptr))},
                               {"RoleSessionName", session}});
  if (key) {
    fields.insert(fields.end(), {{"AccessKeyId", key->id},
                                 {"SignatureMethod", "HMAC-SHA1"},
                                 {"SignatureVersion", "1.0"},
                                 {"SignatureNonce", Hex::encode(Platform::randomBytes(16))}});
    if (!key->token.empty()) fields.emplace_back("SecurityToken", key->token);
    const std::string text = "POST&%2F&" + percentEncode(canonicalQuery({.query = encodePairs(fields)}));
    fields.emplace_back("Signature", Base64::encode(hmac(Hash::Sha1, key->secret + "&", text)));
  }

  HttpResponse response = send(formRequest(service, fields), stop);
  if (!response.ok()) {
    // Only the code: the message may repeat the request. An unknown key or role comes as 404, a bad signature as 400.
    Error error =
        response.error("cannot assume the role: " + Json::parse(response.text()).value_or(Json())["Code"].text());
    if (!error.temporary) error.kind = ErrorKind::PermissionDenied;
    throw error;
  }
  const Json lent = response.json()["Credentials"];
  return leaseUntil({lent["AccessKeyId"].text(), lent["AccessKeySecret"].text(), lent["SecurityToken"].text()},
                    lent["Expiration"].text());
}

std::string readOidcToken(const std::string &path) {
  const auto token = readTextFile(path);
  if (!token) throw configError("cannot read the OIDC token").with("oidc_token_file", path);
  return std::string(trimSpace(*token));
}

} // namespace

KeyCache::Lease findAlibabaKey(const Settings &settings, const Stop &stop) {
  const auto given = keyInSettings(settings, {"access_key_id", "access_key_secret", "security_token"});
  // What the host gives is not overruled by the environment.
  const auto setting = [&](const char *name, const char *variable) {
    return settings.text(name, given ? "" : environment(variable));
  };
  const std::string role = setting("role_arn", "ALIBABA_CLOUD_ROLE_ARN"),
                    provider = setting("oidc_provider_arn", "ALIBABA_CLOUD_OIDC_PROVIDER_ARN"),
                    tokenFile = setting("oidc_token_file", "ALIBABA_CLOUD_OIDC_TOKEN_FILE");
  if (!role.empty() && !provider.empty() && !tokenFile.empty())
    return askForRole(settings,
                      {{"Action", "AssumeRoleWithOIDC"},
                       {"RoleArn", role},
                       {"OIDCProviderArn", provider},
                       {"OIDCToken", readOidcToken(tokenFile)}},
                      std::nullopt, stop);

  const auto own = given ? given
                         : keyInEnvironment({"ALIBABA_CLOUD_ACCESS_KEY_ID", "ALIBABA_CLOUD_ACCESS_KEY_SECRET",
                                             "ALIBABA_CLOUD_SECURITY_TOKEN"});
  if (!own || role.empty()) return {own};
  Pairs fields{{"Action", "AssumeRole"}, {"RoleArn", role}};
  if (settings.has("external_id")) fields.emplace_back("ExternalId", settings.text("external_id"));
  return askForRole(settings, std::move(fields), own, stop);
}

} // namespace Cloud
