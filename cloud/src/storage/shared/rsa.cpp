/*
 * Signs a message's SHA-256 digest with the RSA key in a PEM text.
 */
#include "storage/shared/rsa.h"

#include "core/settings.h"
#include "net/tls_compat.h"
#include "util/digest.h"

namespace Cloud {

std::string signWithRsa(const std::string &pem, std::string_view message) {
  Tls::Random random;
  Tls::KeyPair key;
  // The order matters: parsing uses the seeded generator, and the type check needs a parsed key.
  if (random.seed("lmrcloud") != 0 || Tls::parseKey(key, pem, random) != 0 || !mbedtls_pk_can_do(key, MBEDTLS_PK_RSA))
    throw configError("the private key is no usable RSA key");

  // An RSA signature is as long as the modulus: 256 bytes for a 2048-bit key.
  std::string signature(mbedtls_pk_get_len(key), '\0');
  const int result =
      Tls::signRsa(mbedtls_pk_rsa(*key.get()), random, MBEDTLS_MD_SHA256, Util::asBytes(digest(Hash::Sha256, message)),
                   reinterpret_cast<unsigned char *>(signature.data()));
  if (result != 0) throw configError("the private key cannot sign").causedBy(Tls::errorText(result));
  return signature;
}

} // namespace Cloud
