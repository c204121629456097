/*
 * Takes a token apart, checks its claims and looks for a stored key that verifies it. The
 * constructor fills the members only for a well-formed token; otherwise they stay empty and the
 * object tests false. Signature checks work on a copy of the key page taken for that call, so a
 * changed key counts from the next check on. Before any cryptography, a key must grant the token's
 * permissions and cover its subject.
 */
#include "connector/jwt.h"

#include "base/encode.h"
#include "base/log.h"
#include "base/timing.h"
#include "connector/stream_config.h"
#include "ipc/page_names.h"
#include "ipc/rel_acc_x.h"
#include "ipc/shared_memory.h"
#include "net/socket_address.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace JWT {
namespace {

constexpr uint64_t kKeyPageSize = 8 << 20;

/// One record of the key page.
struct StoredKey {
  std::string kid;
  std::string kty;
  std::string jwk;
  std::string stream;
  int perms;

  // The JSON is parsed here and not while the page is read, so keys that are passed over cost only
  // string copies.
  Key key() const { return {JSON::fromString(jwk), JSON::fromString(stream), perms}; }
};

/// The keys of this moment; nothing, after the fitting one of the two log lines, when the page cannot be read.
std::optional<std::vector<StoredKey>> storedKeys(const char *whenMissing, const char *whenNotReady) {
  IPC::sharedPage page(IPC::PageName::webKeys, kKeyPageSize, false, false);
  if (!page) {
    VESK_LOG(Fail, "%s", whenMissing);
    return std::nullopt;
  }
  const Util::RelAccX table(page.mapped, false);
  if (!table.isReady()) {
    VESK_LOG(Fail, "%s", whenNotReady);
    return std::nullopt;
  }
  // Copied into strings, because the page object goes away when this function returns.
  std::vector<StoredKey> keys;
  for (uint64_t record = table.getDeleted(), end = table.getEndPos(); record < end; ++record) {
    const auto text = [&](const char *field) { return table.getString(field, record); };
    keys.push_back(
        {text("kid"), text("kty"), text("key"), text("stream"), static_cast<int>(table.getInt("perms", record))});
  }
  return keys;
}

bool isTokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

JSON::Value decodePart(std::string_view part) { return JSON::fromString(Encodings::Base64::decode(part)); }

} // namespace

bool isJWS(const std::string &token) {
  return std::ranges::all_of(token, isTokenCharacter) && std::ranges::count(token, '.') == 2;
}

JWS::JWS(const std::string &token, bool checked) : JWS(token, 0, checked) {}

JWS::JWS(const std::string &token, uint8_t perms, bool checked) : perms(perms) {
  // Without a dot `firstDot` is npos, and npos + 1 wraps to 0. The second search then finds
  // nothing either, so one test covers both cases.
  const size_t firstDot = token.find('.'), secondDot = token.find('.', firstDot + 1);
  if (secondDot == token.npos || !(checked || isJWS(token))) return;
  // The signature covers the text as it was sent, so this part is kept undecoded. For "a.b.c" the
  // dots are at 1 and 3, which gives "a.b" here and "c" as the signature.
  signingInput = token.substr(0, secondDot);
  signature = token.substr(secondDot + 1);
  header = decodePart(signingInput.substr(0, firstDot));
  payload = decodePart(signingInput.substr(firstDot + 1));
}

JWS::operator bool() const { return header.isMember("alg") && !signature.empty(); }

std::string JWS::getKid() const { return header["kid"].asStringRef(); }

bool JWS::hasWildcard() const { return payload["sub"].asString().find('*') != std::string::npos; }

// A claim that the token lacks restricts nothing. The signature is not looked at here.
bool JWS::checkClaims(const std::string &stream, const std::string &binHost) const {
  if (!*this) {
    VESK_LOG(Info, "JWT invalid");
    return false;
  }
  const int64_t now = Util::epoch(), notBefore = payload["nbf"].asInt(), expiry = payload["exp"].asInt();
  // Both ends are inclusive: with "nbf" 100 and "exp" 200, the times 100 and 200 pass, while 99
  // and 201 fail. A token without "exp" does not run out.
  if (now < notBefore || (payload.isMember("exp") && expiry < now)) {
    VESK_LOG(Info, "JWT mismatch on time: %" PRId64 " < %" PRId64 " < %" PRId64, notBefore, now, expiry);
    return false;
  }
  if (payload.isMember("sub") && !stream.empty() && !Util::streamMatches(stream, payload["sub"].asString())) {
    VESK_LOG(Info, "JWT mismatch on subject: %s doesn't match %s", stream.c_str(), payload["sub"].toString().c_str());
    return false;
  }
  if (payload.isMember("ipa") && !Socket::isBinAddress(binHost, payload["ipa"].asString())) {
    // The address is raw bytes and has to become text for the log.
    std::string host;
    Socket::hostBytesToStr(binHost.data(), binHost.size(), host);
    VESK_LOG(Info, "JWT mismatch on IP: %s doesn't match %s", host.c_str(), payload["ipa"].toString().c_str());
    return false;
  }
  return true;
}

bool JWS::permits(const Key &key) const { return key.matchKeyPerms(payload["sub"].asString(), perms); }

bool JWS::validateSignature(const Key &key) const {
  // The cheap test of permissions and subject comes first and spares the signature check when it
  // fails.
  return permits(key) && verify(signingInput, key, signature, header["alg"].asStringRef());
}

bool JWS::validateSignature() const {
  if (const std::string kid = getKid(); kid.empty()) {
    VESK_LOG(High, "No key id was provided-- checking if any known keys succesfully verify");
  } else {
    const auto keys = storedKeys("Could not find page to search for a valid key-- aborting",
                                 "Keypage in shared memory was not ready to be read-- aborting");
    if (!keys) return false;
    const auto named = std::ranges::find(*keys, kid, &StoredKey::kid);
    // A key found by its id decides alone: if it fails, no other key is tried. Only an unknown id,
    // or a stored JWK that makes an empty key, falls through to the search below.
    if (const Key key = named == keys->end() ? Key() : named->key()) return validateSignature(key);
    VESK_LOG(High, "Could not find matching key id-- attempting to verify with known keys");
  }
  return verify_any(signingInput, signature, header["alg"].asStringRef());
}

// Tries the stored keys in page order and stops at the first that both permits the token and
// verifies it.
bool JWS::verify_any(const std::string &input, const std::string &signatureText, const std::string &alg) const {
  if (alg.empty()) {
    VESK_LOG(Fail, "Algorithm was not specified-- aborting!");
    return false;
  }
  const auto keys = storedKeys("Could not open page to search for a matching signature-- aborting",
                               "Page to read keys from is not ready-- aborting");
  const char keyType = keyTypeFor(alg);
  if (!keys || !keyType) return false;
  for (const StoredKey &stored : *keys) {
    // Compares the stored type before the JWK is parsed: "ES256" gives 'E', which lets only types
    // such as "EC" through.
    if (!stored.kty.starts_with(keyType)) continue;
    const Key key = stored.key();
    if (permits(key) && verify(input, key, signatureText, alg)) return true;
  }
  VESK_LOG(Warn, "Could not verify the signature with known stored keys");
  return false;
}

} // namespace JWT
