// JSON Web Tokens given in place of a stream name: their claims, and their signatures checked against the key page.
#pragma once

#include "base/json.h"

#include <cstdint>
#include <deque>
#include <string>

namespace JWT {

/// Permission bits.
inline constexpr uint8_t kAdmin = 1;
inline constexpr uint8_t kInput = 2;
inline constexpr uint8_t kOutput = 4;

/// Tells a token from a stream name: base64url characters and exactly two dots. Nothing is decoded.
bool isJWS(const std::string &token);

/// Whether every name that `subject` stands for also matches `pattern`. In each, the first "*" stands for any text.
bool equalsWithWildcard(const std::string &subject, const std::string &pattern);

/// A JSON Web Key, with the streams it may sign for and the permissions it grants.
class Key {
public:
  Key() = default;
  /// Input and output, on every stream. A JWK without "kty" makes an empty key.
  explicit Key(const JSON::Value &jwk);
  /// `options` may hold "stream" and the booleans "input", "output" and "admin".
  Key(const JSON::Value &jwk, const JSON::Value &options);
  /// `stream` is a pattern or an array of patterns; none means every stream.
  Key(const JSON::Value &jwk, const JSON::Value &stream, int perms);

  /// The patterns as a JSON array; empty when there are none.
  std::string getStream() const;
  uint8_t getPerms() const { return perms; }
  const JSON::Value &operator[](const std::string &member) const { return jwk[member]; }
  const JSON::Value &operator[](const char *member) const { return jwk[member]; }
  operator const JSON::Value &() const { return jwk; }
  explicit operator bool() const { return !jwk.isNull(); }

  bool matchKeyPerms(const std::string &stream, uint8_t wanted) const;
  /// The JWK, secrets included; `withPerms` pairs it in an array with the options that rebuild this key.
  std::string toString(bool withPerms = false) const;

private:
  JSON::Value jwk;
  std::deque<std::string> streams;
  uint8_t perms = 0;
};

/// A token in the compact form of RFC 7515. Trust it only after `validateSignature` and `checkClaims`, in that
/// order: an "ipa" claim may name a host, which is then looked up.
class JWS {
public:
  /// `checked` says that the token has passed `isJWS` already.
  explicit JWS(const std::string &token, bool checked = false);
  /// Only a key that grants all of `perms` can validate this token.
  JWS(const std::string &token, uint8_t perms, bool checked);

  /// The token is well-formed, which says nothing about its signature.
  explicit operator bool() const;
  const JSON::Value &getPayload() const { return payload; }
  std::string getKid() const;
  /// The subject is a pattern, not a stream name.
  bool hasWildcard() const;

  /// Checks "nbf" and "exp", "sub" against a non-empty `stream`, and "ipa" against the client's 16-byte address.
  bool checkClaims(const std::string &stream, const std::string &binHost) const;

  /// Against the key page: the key that "kid" names or, without one, any key.
  bool validateSignature() const;
  bool validateSignature(const Key &key) const;
  bool verify_any(const std::string &signingInput, const std::string &signature, const std::string &alg) const;
  /// The signature alone, with a key of the type that `alg` needs.
  static bool verify(const std::string &signingInput, const JSON::Value &key, const std::string &signature,
                     const std::string &alg);

private:
  /// The first letter of the "kty" that `alg` needs; 0 for an unknown one.
  static char keyTypeFor(const std::string &alg);
  bool permits(const Key &key) const;

  JSON::Value header;
  JSON::Value payload;
  std::string signature;
  std::string signingInput;
  uint8_t perms = 0;
};

} // namespace JWT
