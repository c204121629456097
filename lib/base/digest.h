// Message digests and HMAC. A function whose name ends in "bin" writes the raw bytes into a buffer of the digest's
// size; the others return lower-case hexadecimal. In every HMAC the message comes before the key.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace JSON {
class Value;
}

namespace Secure {

/// A SHA-2 variant, by its length in bits. With any other value nothing is written and texts are empty.
enum SHA : int { SHA256 = 256, SHA384 = 384, SHA512 = 512 };

inline constexpr size_t kSha1Size = 20;
inline constexpr size_t kMaxDigestSize = 64;

std::string md5(std::string_view text);
std::string md5(const char *data, size_t len);
void md5bin(const char *data, size_t len, char *out);

std::string sha256(std::string_view text);
std::string sha256(const char *data, size_t len);
void sha256bin(const char *data, size_t len, char *out);
void sha384bin(const char *data, size_t len, char *out);
void sha512bin(const char *data, size_t len, char *out);
void sha512bin(const char *data, size_t len, char *out, bool sha384);
void shabin(const char *data, size_t len, char *out, SHA sha);

using Hash = void (*)(const char *data, size_t len, char *out);

/// HMAC over any digest of `hashLen` bytes that works on blocks of `blockLen` bytes.
void hmacbin(const char *msg, size_t msgLen, const char *key, size_t keyLen, size_t hashLen, Hash hash, size_t blockLen,
             char *out);
std::string hmac(const char *msg, size_t msgLen, const char *key, size_t keyLen, size_t hashLen, Hash hash,
                 size_t blockLen);
std::string hmac(std::string_view msg, std::string_view key, size_t hashLen, Hash hash, size_t blockLen);

void hmac_shabin(const char *msg, size_t msgLen, const char *key, size_t keyLen, char *out, SHA sha);
std::string hmac_sha(const char *msg, size_t msgLen, const char *key, size_t keyLen, SHA sha);
std::string hmac_sha(std::string_view msg, std::string_view key, SHA sha);

/// The HMAC under the "k" member of a JSON Web Key, in unpadded URL-safe Base64. Without "k" the key is empty.
std::string digest_hmac(std::string_view msg, const JSON::Value &jwk, SHA sha);

/// SHA-1, for the protocols that prescribe it. It comes from mbedtls, and its results are raw bytes.
std::optional<std::string> rawSha1(std::string_view msg);

struct HmacSha1 {
  enum Step { Lookup, Setup, Start, Update, Finish, Done };
  Step reached = Lookup; ///< short of `Done`, the step that failed
  int error = 0;         ///< that step's mbedtls result
  std::string digest = std::string(kSha1Size, '\0');

  explicit operator bool() const { return reached == Done; }
};
HmacSha1 rawHmacSha1(std::string_view msg, std::string_view key);

} // namespace Secure
