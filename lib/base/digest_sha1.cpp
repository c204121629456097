/*
 * Computes SHA-1 and HMAC-SHA-1 through mbedtls. The plain digest is a single call, while the HMAC
 * takes one context through setup, start, update and finish and notes in its result how far it
 * came.
 */
#include "base/byte_reader.h"
#include "base/digest.h"

#include <mbedtls/md.h>

#include <memory>

namespace Secure {
namespace {

unsigned char *writable(std::string &text) { return reinterpret_cast<unsigned char *>(text.data()); }

} // namespace

std::optional<std::string> rawSha1(std::string_view msg) {
  std::string digest(kSha1Size, '\0');
  if (mbedtls_md(mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), Util::asBytes(msg).data(), msg.size(), writable(digest)))
    return std::nullopt;
  return digest;
}

HmacSha1 rawHmacSha1(std::string_view msg, std::string_view key) {
  HmacSha1 result;
  const mbedtls_md_info_t *sha1 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
  // `reached` is still `Lookup` and `error` is 0, as no call has returned a code.
  if (!sha1) return result;

  mbedtls_md_context_t context;
  mbedtls_md_init(&context);
  // Frees the context on every way out.
  const std::unique_ptr<mbedtls_md_context_t, decltype(&mbedtls_md_free)> release(&context, mbedtls_md_free);
  // Records the step before judging it, so when the chain below stops, the result names the failed
  // step and its code.
  const auto passed = [&](HmacSha1::Step step, int error) {
    result.reached = step;
    result.error = error;
    return error == 0;
  };
  if (passed(HmacSha1::Setup, mbedtls_md_setup(&context, sha1, true)) &&
      passed(HmacSha1::Start, mbedtls_md_hmac_starts(&context, Util::asBytes(key).data(), key.size())) &&
      passed(HmacSha1::Update, mbedtls_md_hmac_update(&context, Util::asBytes(msg).data(), msg.size())) &&
      passed(HmacSha1::Finish, mbedtls_md_hmac_finish(&context, writable(result.digest))))
    result.reached = HmacSha1::Done;
  return result;
}

} // namespace Secure
