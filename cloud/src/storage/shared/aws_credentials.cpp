#include "storage/shared/aws_credentials.h"

#include "util/text.h"

namespace Cloud {

namespace {

/// After this long, files that a login tool rewrites are read again, and a missing key is looked for again.
constexpr std::chrono::seconds kLookAgainAfter{600};

std::optional<AccessKey> keyInFile(const std::string &path, const std::string &section) {
  const std::string text = readTextFile(path).value_or("");
  std::map<std::string, std::string> values;
  bool inside = false;
  for (const std::string_view line : split(text, '\n')) {
    if (trimSpace(line).starts_with('[')) inside = trimSpace(cut(cut(line, '[').second, ']').first) == section;
    const auto [name, value] = cut(line, '=');
    if (inside) values[lowerCased(trimSpace(name))] = trimSpace(value);
  }
  return ifComplete({values["aws_access_key_id"], values["aws_secret_access_key"], values["aws_session_token"]});
}

std::optional<AccessKey> keyOfProfile(const std::string &profile) {
  const std::string folder = environment("HOME") + "/.aws/";
  if (auto key = keyInFile(environment("AWS_SHARED_CREDENTIALS_FILE", folder + "credentials"), profile)) return key;
  return keyInFile(environment("AWS_CONFIG_FILE", folder + "config"),
                   profile == "default" ? profile : "profile " + profile);
}

std::optional<AccessKey> keyOfUser(const Settings &settings) {
  if (settings.has("profile")) return keyOfProfile(settings.text("profile"));
  const auto key = keyInEnvironment({"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN"});
  return key ? key : keyOfProfile(environment("AWS_PROFILE", "default"));
}

KeyCache::Lease keyOfInstance(const Stop &stop) {
  const Url service = parseEndpoint(environment("AWS_EC2_METADATA_SERVICE_ENDPOINT", "http://169.254.169.254"), "http");
  const auto ask = [&](const char *method, const std::string &path, Headers headers) {
    HttpResponse response = send({method, service / path, std::move(headers), "", true}, stop);
    if (!response.ok()) throw response.error();
    return std::string(trimSpace(response.text()));
  };
  const Headers session{
      {"x-aws-ec2-metadata-token",
       ask("PUT", "latest/api/token", {{"x-aws-ec2-metadata-token-ttl-seconds", "300"}, {"content-length", "0"}})}};
  const std::string roles = "latest/meta-data/iam/security-credentials/";
  const Json key = Json::parse(ask("GET", roles + ask("GET", roles, session), session)).value_or(Json());
  return leaseUntil({key["AccessKeyId"].text(), key["SecretAccessKey"].text(), key["Token"].text()},
                    key["Expiration"].text());
}

} // namespace

std::optional<AccessKey> AwsCredentials::get(const Stop &stop) {
  return cache_.get(stop, [&] {
    const KeyCache::Lease own = findOwnKey(stop);
    return own.value && settings_.has("role_arn") ? assumeRole(*own.value, stop) : own;
  });
}

KeyCache::Lease AwsCredentials::findOwnKey(const Stop &stop) const {
  if (const auto key = keyInSettings(settings_, {"access_key_id", "secret_access_key", "session_token"})) return {key};
  if (const auto key = settings_.on("disable_config_load") ? std::nullopt : keyOfUser(settings_))
    return {key, kLookAgainAfter};
  try {
    if (!settings_.on("disable_ec2_metadata") && lowerCased(environment("AWS_EC2_METADATA_DISABLED")) != "true")
      return keyOfInstance(stop);
  } catch (const Error &) {
    // Most machines are no instances.
    if (stop.stop_requested()) throw;
  }
  return {std::nullopt, settings_.on("allow_anonymous") ? kLookAgainAfter : std::chrono::seconds(0)};
}

KeyCache::Lease AwsCredentials::assumeRole(const AccessKey &own, const Stop &stop) const {
  Pairs fields{{"Action", "AssumeRole"},
               {"Version", "2011-06-15"},
               {"RoleArn", settings_.text("role_arn")},
               {"RoleSessionName", settings_.text("role_session_name", "lmrcloud")},
               {"DurationSeconds", std::to_string(settings_.number("assume_role_duration_seconds").value_or(3600))}};
  if (settings_.has("external_id")) fields.emplace_back("ExternalId", settings_.text("external_id"));
  HttpRequest request = formRequest(parseEndpoint("sts." + region_ + "." + awsDomain(region_)), fields);
  SigV4{region_, "sts"}.sign(request, own);

  HttpResponse response = send(std::move(request), stop);
  if (!response.ok())
    throw response.error("cannot assume the role: " +
                         Xml::parse(response.text())["ErrorResponse"]["Error"]["Code"].text());
  return temporaryKey(response.xml("AssumeRoleResponse")["AssumeRoleResult"]["Credentials"]);
}

KeyCache::Lease temporaryKey(const Xml &credentials) {
  return leaseUntil(
      {credentials["AccessKeyId"].text(), credentials["SecretAccessKey"].text(), credentials["SessionToken"].text()},
      credentials["Expiration"].text());
}

std::string awsDomain(const std::string &region) {
  return region.starts_with("cn-") ? "amazonaws.com.cn" : "amazonaws.com";
}

} // namespace Cloud
