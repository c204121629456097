/*
 * Computes digests and HMACs with Mbed TLS, and compares texts without stopping at the first
 * difference. Both computations go through `computeWith`, which sizes the result for the hash and
 * turns an error code into an exception; results are raw bytes, not hex.
 */
#include "util/digest.h"

#include <cstdint>
#include <mbedtls/md.h>
#include <stdexcept>

namespace Cloud {

namespace {

const uint8_t *bytesOf(std::string_view text) { return reinterpret_cast<const uint8_t *>(text.data()); }

template <class Compute>
std::string computeWith(Hash hash, Compute compute) {
  // Indexed by the value of `Hash`, so the order must match its enumerators.
  constexpr mbedtls_md_type_t kTypes[] = {MBEDTLS_MD_MD5, MBEDTLS_MD_SHA1, MBEDTLS_MD_SHA256, MBEDTLS_MD_SHA512};
  const mbedtls_md_info_t *info = mbedtls_md_info_from_type(kTypes[static_cast<int>(hash)]);
  std::string result(mbedtls_md_get_size(info), '\0');
  if (compute(info, reinterpret_cast<uint8_t *>(result.data())) != 0) throw std::runtime_error("digest failed");
  return result;
}

} // namespace

std::string digest(Hash hash, std::string_view message) {
  return computeWith(
      hash, [&](auto *info, uint8_t *result) { return mbedtls_md(info, bytesOf(message), message.size(), result); });
}

std::string hmac(Hash hash, std::string_view key, std::string_view message) {
  return computeWith(hash, [&](auto *info, uint8_t *result) {
    return mbedtls_md_hmac(info, bytesOf(key), key.size(), bytesOf(message), message.size(), result);
  });
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile int difference = 0;
  // Collects the differences of all bytes, so that the running time does not show where the first
  // one lies.
  for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

} // namespace Cloud
