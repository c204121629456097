#include "storage/shared/azure_store.h"

#include "storage/shared/sigv4.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/text.h"
#include "util/timestamps.h"

namespace Cloud {

namespace {

constexpr const char *kVersion = "2020-12-06";

// The lines that a shared access signature covers, by the names of their parameters. Those not used stay empty.
constexpr std::string_view kFileSas = "sp st se resource si sip spr sv rscc rscd rsce rscl rsct",
                           kBlobSas = "sp st se resource si sip spr sv sr snapshot ses rscc rscd rsce rscl rsct",
                           kDelegatedSas =
                               "sp st se resource skoid sktid skt ske sks skv saoid suoid scid sip spr sv sr "
                               "snapshot ses rscc rscd rsce rscl rsct";

constexpr std::pair<const char *, const char *> kDelegationFields[] = {
    {"skoid", "SignedOid"},  {"sktid", "SignedTid"},   {"skt", "SignedStart"},
    {"ske", "SignedExpiry"}, {"sks", "SignedService"}, {"skv", "SignedVersion"},
};

/// Of "ACCOUNT.blob.core.windows.net" and its like for the other services and clouds; else empty.
std::string accountOf(std::string_view host) {
  constexpr std::string_view kReplica = "-secondary";
  std::string_view name = cut(host, '.').first;
  if (name.ends_with(kReplica)) name.remove_suffix(kReplica.size());
  for (const std::string_view service : {".blob.", ".dfs.", ".file."})
    if (contains(host, service)) return std::string(name);
  return "";
}

std::string signatureOf(const std::string &key, std::string_view text) {
  return Base64::encode(hmac(Hash::Sha256, key, text));
}

} // namespace

AzureStore::AzureStore(const Settings &settings, Kind kind, const std::string &container)
    : ObjectStore(parseEndpoint(settings.require("endpoint")) / container), settings_(settings), kind_(kind),
      container_(container), account_(settings.text("account_name", accountOf(bucket_.host))) {}

std::string AzureStore::presign(const std::string &path, uint64_t seconds, const Stop &stop) {
  Url url = bucket_ / path;
  if (settings_.on("skip_signature")) return url.text();
  if (!settings_.has("account_key") && !usesClientSecret()) {
    addSasToken(url);
    return url.text();
  }

  const bool file = kind_ == Kind::File, delegated = usesClientSecret();
  if (delegated) requireAtMostAWeek(seconds);
  Fields fields{{"sv", kVersion}, {"sp", "r"}, {"sr", file ? "f" : "b"}, {"se", isoTime(expiryAfter(seconds))}};
  const std::string key = delegated ? delegationKey(fields, stop) : accountKey();
  url.addQuery({fields.begin(), fields.end()});

  fields["resource"] = (file ? "/file/" : "/blob/") + account() + "/" + container_ + "/" + path;
  std::string text;
  for (const std::string_view name : split(delegated ? kDelegatedSas : file ? kFileSas : kBlobSas, ' '))
    text += fields[std::string(name)] + "\n";
  text.pop_back();
  url.addQuery({{"sig", signatureOf(key, text)}});
  return url.text();
}

void AzureStore::sign(HttpRequest &request, const std::string &, const Stop &stop) {
  request.headers["x-ms-version"] = kVersion;
  request.headers["x-ms-date"] = httpTime(std::time(nullptr));
  if (settings_.on("skip_signature")) return;
  if (settings_.has("account_key"))
    request.headers["authorization"] = sharedKeyAuthorization(request);
  else if (usesClientSecret())
    request.headers["authorization"] = "Bearer " + accessToken(stop);
  else
    addSasToken(request.url);
}

std::optional<Metadata> AzureStore::describe(const HttpResponse &response) const {
  const bool dir =
      response.header("x-ms-resource-type") == "directory" || response.header("x-ms-meta-hdi_isfolder") == "true";
  return dir ? Metadata{.dir = true} : ObjectStore::describe(response);
}

bool AzureStore::discardToken(const HttpRequest &refused) {
  if (usesClientSecret()) token_.discard(bearerTokenOf(refused));
  return usesClientSecret();
}

const std::string &AzureStore::account() const {
  if (account_.empty()) throw configError("account_name is empty");
  return account_;
}

bool AzureStore::usesClientSecret() const {
  return !settings_.has("account_key") && !settings_.has("sas_token") && settings_.has("client_secret");
}

std::string AzureStore::accountKey() const {
  const auto key = fromBase64(settings_.text("account_key"));
  if (!key) throw configError("invalid account_key: cannot decode as base64: a character or the length is wrong");
  return *key;
}

std::string AzureStore::sharedKeyAuthorization(const HttpRequest &request) const {
  // Of the eleven standard headers that have a line each, a request here has only the last.
  const auto range = request.headers.find("range");
  std::string text = request.method + std::string(11, '\n') + (range == request.headers.end() ? "" : range->second) +
                     "\n" + headerLines(request.headers, "x-ms-") + "/" + account() + request.url.path;
  Fields query;
  for (const auto &[name, value] : request.url.queryPairs()) query[lowerCased(name)] = value;
  for (const auto &[name, value] : query) text += "\n" + name + ":" + value;
  return "SharedKey " + account() + ":" + signatureOf(accountKey(), text);
}

void AzureStore::addSasToken(Url &url) const {
  if (!settings_.has("sas_token")) throw noCredentials();
  // It comes encoded, and may have been copied with its question mark.
  url.addQuery(Url{.query = std::string(trimStart(trimSpace(settings_.text("sas_token")), '?'))}.queryPairs());
}

std::string AzureStore::accessToken(const Stop &stop) {
  return token_.get(stop, [&] {
    const Url authority = parseEndpoint(settings_.text("authority_host", "login.microsoftonline.com"));
    const Pairs grant{{"grant_type", "client_credentials"},
                      {"client_id", settings_.require("client_id")},
                      {"client_secret", settings_.text("client_secret")},
                      {"scope", "https://storage.azure.com/.default"}};
    return requestToken(formRequest(authority / settings_.require("tenant_id") / "oauth2/v2.0/token", grant), stop)
        .access;
  });
}

std::string AzureStore::delegationKey(Fields &fields, const Stop &stop) {
  // Only the account's Blob service hands these keys out.
  Url url = parseEndpoint(settings_.text("endpoint")) / "";
  if (const size_t at = url.host.find(".dfs."); at != std::string::npos) url.host.replace(at, 5, ".blob.");
  url.addQuery({{"restype", "service"}, {"comp", "userdelegationkey"}});
  constexpr std::time_t kClockSlack = 300;
  const std::string wish = "<KeyInfo><Start>" + isoTime(std::time(nullptr) - kClockSlack) + "</Start><Expiry>" +
                           fields["se"] + "</Expiry></KeyInfo>";

  HttpResponse response = call({"POST", url, {{"content-type", "application/xml"}}, wish}, "", stop);
  const Xml answer = response.xml("UserDelegationKey");
  for (const auto &[name, element] : kDelegationFields) fields[name] = answer[element].text();
  const std::string key = fromBase64(answer["Value"].text()).value_or("");
  if (key.empty()) throw response.error("the answer holds no key");
  return key;
}

} // namespace Cloud
