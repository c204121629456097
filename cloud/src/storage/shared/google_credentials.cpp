#include "storage/shared/google_credentials.h"

#include "storage/shared/rsa.h"
#include "util/encoding.h"
#include "util/text.h"

namespace Cloud {

namespace {

std::string toBase64Url(std::string_view bytes) { return Base64::encode(bytes, true); }

/// The JWT in which a service account asks for a token.
std::string assertionOf(const Json &key, const std::string &scope, const std::string &audience) {
  const std::time_t now = std::time(nullptr);
  const std::string claims = R"({"iss":)" + jsonString(key["client_email"].text()) + R"(,"scope":)" +
                             jsonString(scope) + R"(,"aud":)" + jsonString(audience) + R"(,"iat":)" +
                             std::to_string(now) + R"(,"exp":)" + std::to_string(now + 3600) + "}";
  const std::string text = toBase64Url(R"({"alg":"RS256","typ":"JWT"})") + "." + toBase64Url(claims);
  return text + "." + toBase64Url(signWithRsa(key["private_key"].text(), text));
}

Json parseKey(const std::string &text) {
  const auto key = Json::parse(text);
  if (!key || !(*key)["type"]) throw configError("the credential is not a key in JSON form");
  return *key;
}

Json readKey(const std::string &path) {
  // The path is not shown: a host may have put the key itself in its place.
  const auto text = readTextFile(path);
  if (!text) throw configError("cannot read the credential file");
  return parseKey(*text);
}

/// `service_account` is the path of a key file, or the name of one of the machine's accounts.
bool isPath(const std::string &account) { return contains(account, "/") || account.ends_with(".json"); }

} // namespace

std::string GoogleCredentials::token(const Stop &stop) {
  if (settings_.has("token")) return settings_.text("token");
  return token_.get(stop, [&] {
    const Json key = keyFile();
    return key ? tokenForKey(key, stop) : tokenOfMachine(stop);
  });
}

bool GoogleCredentials::discard(const std::string &stale) {
  token_.discard(stale);
  return !settings_.has("token");
}

std::optional<AccessKey> GoogleCredentials::serviceAccountKey() const {
  const Json key = keyFile();
  return ifComplete({key["client_email"].text(), key["private_key"].text()});
}

Json GoogleCredentials::keyFile() const {
  const std::string given = settings_.text("credential"), account = settings_.text("service_account");
  if (!given.empty()) return parseKey(fromBase64(trimSpace(given)).value_or(given));
  if (settings_.has("credential_path")) return readKey(settings_.text("credential_path"));
  if (isPath(account)) return readKey(account);
  if (settings_.on("disable_config_load") || settings_.has("token") || !account.empty()) return {};
  if (const std::string path = environment("GOOGLE_APPLICATION_CREDENTIALS"); !path.empty()) return readKey(path);
  const auto login = readTextFile(environment("HOME") + "/.config/gcloud/application_default_credentials.json");
  return login ? parseKey(*login) : Json();
}

AccessToken GoogleCredentials::tokenForKey(const Json &key, const Stop &stop) const {
  const std::string type = key["type"].text(),
                    endpoint = key["token_uri"] ? key["token_uri"].text() : "https://oauth2.googleapis.com/token";
  Pairs grant;
  if (type == "service_account") {
    grant = {{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"},
             {"assertion", assertionOf(key, settings_.text("scope"), endpoint)}};
  } else if (type == "authorized_user") {
    grant = {{"grant_type", "refresh_token"}};
    for (const char *name : {"client_id", "client_secret", "refresh_token"}) grant.emplace_back(name, key[name].text());
  } else {
    throw Error(ErrorKind::Unsupported, "credentials of this type cannot be used").with("type", type);
  }
  return requestToken(formRequest(parseEndpoint(endpoint), grant), stop, key["refresh_token"].text()).access;
}

AccessToken GoogleCredentials::tokenOfMachine(const Stop &stop) const {
  try {
    if (!settings_.on("disable_vm_metadata")) {
      Url url = parseEndpoint(environment("GCE_METADATA_HOST", "169.254.169.254"), "http") /
                "computeMetadata/v1/instance/service-accounts" / settings_.text("service_account", "default") / "token";
      url.addQuery({{"scopes", settings_.text("scope")}});
      return requestToken({"GET", url, {{"metadata-flavor", "Google"}}, "", true}, stop).access;
    }
  } catch (const Error &) {
    // Most machines are not Google's.
    if (stop.stop_requested()) throw;
  }
  return {"", std::chrono::minutes(settings_.on("allow_anonymous") ? 10 : 0)};
}

} // namespace Cloud
