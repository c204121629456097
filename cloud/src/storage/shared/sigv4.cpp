/*
 * Builds a canonical text of a request, hashes it into a string to sign, and signs that with a
 * derived HMAC key or with RSA. sign puts the result in a header, presign in the query, and both
 * reach signature through signatureOf. The same time must go into the date field, the credential
 * and the signature, so each takes it once and passes it on.
 */
#include "storage/shared/sigv4.h"

#include "storage/shared/rsa.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/text.h"
#include "util/timestamps.h"

#include <set>

namespace Cloud {

namespace {

std::string sha256Hex(std::string_view bytes) { return Hex::encode(digest(Hash::Sha256, bytes)); }

std::string namesOf(const Headers &headers) {
  std::string names;
  for (const auto &[name, value] : headers) names += (names.empty() ? "" : ";") + name;
  return names;
}

std::string scopeOf(const SigV4 &signer, const std::string &time) {
  // The first eight characters of a compact time are the day, so the scope reads
  // day/region/service/terminator.
  return time.substr(0, 8) + "/" + signer.region + "/" + signer.service + "/" + std::string(signer.dialect.terminator);
}

std::string signatureOf(const SigV4 &signer, const HttpRequest &request, const std::string &payloadHash,
                        const AccessKey &key, const std::string &time) {
  std::string canonical = request.method + "\n" + request.url.path + "\n" + canonicalQuery(request.url) + "\n";
  canonical += headerLines(request.headers) + "\n" + namesOf(request.headers) + "\n" + payloadHash;
  return signer.signature(canonical, key, time);
}

} // namespace

std::string canonicalQuery(const Url &url) {
  // Sorts by encoded name, then encoded value. A multiset, because a parameter may occur twice:
  // "a=2&a=1" becomes "a=1&a=2", with neither pair lost.
  std::multiset<Pairs::value_type> sorted;
  for (const auto &[name, value] : url.queryPairs()) sorted.emplace(percentEncode(name), percentEncode(value));
  std::string text;
  for (const auto &[name, value] : sorted) text += (text.empty() ? "" : "&") + name + "=" + value;
  return text;
}

void requireAtMostAWeek(uint64_t seconds) {
  if (seconds > 7 * 24 * 3600) throw Error(ErrorKind::Unsupported, "a signed URL lasts at most 604800 seconds");
}

std::string SigV4::credential(const AccessKey &key, const std::string &time) const {
  return key.id + "/" + scopeOf(*this, time);
}

std::string SigV4::signature(const std::string &canonicalRequest, const AccessKey &key, const std::string &time) const {
  const std::string scope = scopeOf(*this, time);
  const std::string text =
      std::string(dialect.algorithm) + "\n" + time + "\n" + scope + "\n" + sha256Hex(canonicalRequest);
  if (dialect.rsa) return Hex::encode(signWithRsa(key.secret, text));
  std::string signingKey = std::string(dialect.keyPrefix) + key.secret;
  // Each HMAC is the key of the next, from the day through region and service to the terminator,
  // so the final key is good for that scope alone.
  for (const std::string_view part : split(scope, '/')) signingKey = hmac(Hash::Sha256, signingKey, part);
  return Hex::encode(hmac(Hash::Sha256, signingKey, text));
}

void SigV4::sign(HttpRequest &request, const AccessKey &key, std::time_t now) const {
  const std::string time = compactTime(now), prefix = lowerCased(dialect.prefix), payloadHash = sha256Hex(request.body);
  Headers &headers = request.headers;
  headers["host"] = request.url.authority();
  headers[prefix + "date"] = time;
  headers[prefix + "content-sha256"] = payloadHash;
  // Must precede the signature, which covers the headers present when it is made.
  if (!key.token.empty()) headers[prefix + lowerCased(dialect.tokenName)] = key.token;
  // The value is complete before the header goes in, so on a request that comes without one,
  // authorization is not among its own SignedHeaders.
  headers.emplace("authorization", std::string(dialect.algorithm) + " Credential=" + credential(key, time) +
                                       ", SignedHeaders=" + namesOf(headers) +
                                       ", Signature=" + signatureOf(*this, request, payloadHash, key, time));
}

Url SigV4::presign(Url url, const AccessKey &key, uint64_t seconds, std::time_t now) const {
  requireAtMostAWeek(seconds);
  const std::string time = compactTime(now), prefix(dialect.prefix);
  url.addQuery({{prefix + "Algorithm", std::string(dialect.algorithm)},
                {prefix + "Credential", credential(key, time)},
                {prefix + "Date", time},
                {prefix + "Expires", std::to_string(seconds)},
                {prefix + "SignedHeaders", "host"}});
  if (!key.token.empty()) url.addQuery({{prefix + std::string(dialect.tokenName), key.token}});
  // Host is the one header signed, as whoever opens the link sends no others that we know of. The
  // query, token included, must be finished by now.
  const HttpRequest request{"GET", url, {{"host", url.authority()}}};
  // Added last, since a signature cannot cover itself. The body's hash is replaced by a fixed
  // word.
  url.addQuery({{prefix + "Signature", signatureOf(*this, request, "UNSIGNED-PAYLOAD", key, time)}});
  return url;
}

} // namespace Cloud
