// The signature algorithms of RFC 7518. Neither a secret nor a signature is ever logged.
#include "base/digest.h"
#include "base/encode.h"
#include "base/log.h"
#include "base/strings.h"
#include "connector/jwt.h"
#include "net/tls_compat.h"

#include <mbedtls/ecdsa.h>

#include <algorithm>

namespace JWT {
namespace {

using Encodings::Base64::decode;
using Util::asBytes;

// Holds references only, so it must not outlive the call to verify that builds it.
struct Signed {
  const std::string &input;
  const JSON::Value &key;
  const std::string &signature;
};

/// What the digits of an algorithm's name choose.
struct Strength {
  std::string_view digits;
  Secure::SHA sha;
  mbedtls_md_type_t digest;
  mbedtls_ecp_group_id curve;
  size_t coordinateSize;
};
// 512 goes with the 521-bit curve, whose coordinates need 66 bytes: 65 bytes hold just 520 bits.
constexpr Strength kStrengths[] = {{"256", Secure::SHA256, MBEDTLS_MD_SHA256, MBEDTLS_ECP_DP_SECP256R1, 32},
                                   {"384", Secure::SHA384, MBEDTLS_MD_SHA384, MBEDTLS_ECP_DP_SECP384R1, 48},
                                   {"512", Secure::SHA512, MBEDTLS_MD_SHA512, MBEDTLS_ECP_DP_SECP521R1, 66}};

std::string hashOf(const std::string &input, Secure::SHA sha) {
  // The enumerator's value is used as the number of bits, so SHA256 makes a buffer of 32 bytes.
  std::string hash(sha / 8, '\0');
  Secure::shabin(input.data(), input.size(), hash.data(), sha);
  return hash;
}

/// Whether the key has all the members that make up its public part.
bool announce(const char *scheme, const JSON::Value &key, const JSON::KeySet &members) {
  // Only the listed members are copied, which keeps private ones such as "d" out of the log. The
  // copy has as many members as the list only if the key has them all.
  JSON::Value publicPart;
  publicPart.extend(key, JSON::emptyset, members);
  VESK_LOG(High, "Verifiying %s with key=[%s] and sig=[%s]", scheme, publicPart.toString().c_str(), Util::kMasked);
  return publicPart.size() == members.size();
}

// Turns an mbedtls result, where 0 is success, into a bool that can be chained with &&.
bool passed(int result, const char *failure) {
  if (result) VESK_LOG(Fail, "%s using mbedtls (%d)", failure, result);
  return result == 0;
}

bool verify_hmac(const Signed &token, const Strength &strength) {
  // Anyone can sign with the empty key.
  const bool hasSecret = !decode(token.key["k"].asStringRef()).empty();
  // The result is compared with the signature as it stands in the token, which is not decoded here
  // as it is for RSA and ECDSA.
  const std::string expected = Secure::digest_hmac(token.input, token.key, strength.sha);
  // The sizes are compared first, because the comparison reads `expected.size()` bytes from both
  // sides. mbedtls_ct_memcmp takes the same time wherever the bytes differ, so timing does not
  // tell how much of a guess was right.
  if (!hasSecret || expected.size() != token.signature.size() ||
      mbedtls_ct_memcmp(expected.data(), token.signature.data(), expected.size())) {
    VESK_LOG(Info, "The signature did not match the HMAC");
    return false;
  }
  VESK_LOG(High, "Signature verification was successful");
  return true;
}

// One body serves both RSA schemes: V15 is the PKCS #1 v1.5 padding of "RS", V21 the PSS padding
// of "PS".
template <int Padding>
bool verify_rsa(const Signed &token, const Strength &strength) {
  if (!announce("RSA", token.key, {"n", "e"})) {
    VESK_LOG(Fail, "The RSA key was not a valid public key-- could not verify");
    return false;
  }
  const std::string n = decode(token.key["n"].asStringRef()), e = decode(token.key["e"].asStringRef());
  Tls::Owned<mbedtls_rsa_context, Tls::initRsa, mbedtls_rsa_free> rsa;
  // With PSS the digest also drives the mask generation; v1.5 padding ignores it.
  mbedtls_rsa_set_padding(rsa, Padding, strength.digest);
  // Only the modulus and the public exponent are given, which is all that verifying needs. The
  // null pairs stand for the private members.
  const int imported = mbedtls_rsa_import_raw(rsa, asBytes(n).data(), n.size(), nullptr, 0, nullptr, 0, nullptr, 0,
                                              asBytes(e).data(), e.size());
  // mbedtls_rsa_complete runs only after a successful import, and the first error is the one
  // reported.
  if (!passed(imported ? imported : mbedtls_rsa_complete(rsa), "Could not import RSA")) return false;

  const std::string signature = decode(token.signature), hash = hashOf(token.input, strength.sha);
  // The verifying call gets a bare pointer and reads as many bytes as the modulus has, so a
  // shorter signature would be read past its end. A 2048-bit key needs exactly 256 bytes.
  const int result = signature.size() == mbedtls_rsa_get_len(rsa)
                         ? Tls::verifyRsa(rsa, strength.digest, asBytes(hash), asBytes(signature).data())
                         : MBEDTLS_ERR_RSA_VERIFY_FAILED;
  if (result)
    VESK_LOG(Warn, "Signature verification (RSA) failed: %s", Tls::errorText(result).c_str());
  else
    VESK_LOG(High, "Signature verification was succesful");
  return result == 0;
}

// A JWS holds r and s as two numbers of fixed width, one after the other, and not as DER. For
// ES256 that is 64 bytes: the first 32 are r, the last 32 are s.
int readSignaturePair(const std::string &signature, size_t halfSize, mbedtls_mpi *r, mbedtls_mpi *s) {
  if (signature.size() != 2 * halfSize) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  const int result = mbedtls_mpi_read_binary(r, asBytes(signature).data(), halfSize);
  return result ? result : mbedtls_mpi_read_binary(s, asBytes(signature).data() + halfSize, halfSize);
}

int readPublicPoint(const JSON::Value &key, const mbedtls_ecp_group *group, mbedtls_ecp_point *point) {
  // The byte 4 marks an uncompressed point, followed by x and y. mbedtls accepts only the exact
  // length for the curve, which is 1 + 32 + 32 = 65 bytes on P-256.
  const std::string uncompressed = "\x04" + decode(key["x"].asStringRef()) + decode(key["y"].asStringRef());
  const int result = mbedtls_ecp_point_read_binary(group, point, asBytes(uncompressed).data(), uncompressed.size());
  // Reading does not prove that the point lies on the curve; this check does.
  return result ? result : mbedtls_ecp_check_pubkey(group, point);
}

// The curve follows from the algorithm, while "crv" only has to be present. A P-384 key used with
// ES256 fails when its point is read, because 97 bytes come where 65 are expected.
bool verify_ecdsa(const Signed &token, const Strength &strength) {
  if (!announce("ECDSA", token.key, {"crv", "x", "y"})) {
    VESK_LOG(Fail, "The ECDSA public key had no valid parameters-- could not verify");
    return false;
  }
  Tls::BigNumber r, s;
  Tls::Owned<mbedtls_ecp_group, mbedtls_ecp_group_init, mbedtls_ecp_group_free> group;
  Tls::Owned<mbedtls_ecp_point, mbedtls_ecp_point_init, mbedtls_ecp_point_free> point;
  const std::string hash = hashOf(token.input, strength.sha);
  // The chain stops at the first failure, and its order matters: the group must be loaded before
  // the point can be read and checked against it.
  const bool valid = passed(readSignaturePair(decode(token.signature), strength.coordinateSize, r, s),
                            "Could not load the signature (as r/s)") &&
                     passed(mbedtls_ecp_group_load(group, strength.curve), "Could not load the ECDSA group") &&
                     passed(readPublicPoint(token.key, group, point), "Failed to import a valid ECC public point") &&
                     passed(mbedtls_ecdsa_verify(group, asBytes(hash).data(), hash.size(), point, r, s),
                            "Could not verify the ECDSA signature");
  if (valid) VESK_LOG(High, "Signature verification was succesful");
  return valid;
}

/// What the letters of an algorithm's name choose.
struct Scheme {
  std::string_view letters;
  // Compared with the first letter of the key's "kty": "oct", "RSA" or "EC".
  char keyType;
  bool (*verify)(const Signed &, const Strength &);
};
constexpr Scheme kSchemes[] = {{"HS", 'o', verify_hmac},
                               {"RS", 'R', verify_rsa<MBEDTLS_RSA_PKCS_V15>},
                               {"PS", 'R', verify_rsa<MBEDTLS_RSA_PKCS_V21>},
                               {"ES", 'E', verify_ecdsa}};

} // namespace

char JWS::keyTypeFor(const std::string &alg) {
  // The first letters H, R, P and E all differ, so one is enough to choose the type. This only
  // narrows the search in verify_any; verify still checks the whole name.
  for (const Scheme &scheme : kSchemes)
    if (alg.starts_with(scheme.letters.front())) return scheme.keyType;
  return 0;
}

bool JWS::verify(const std::string &signingInput, const JSON::Value &key, const std::string &signature,
                 const std::string &alg) {
  const std::string_view name = alg;
  // The name is cut after two characters: "ES384" gives "ES" for the scheme and "384" for the
  // strength.
  const auto scheme = std::ranges::find(kSchemes, name.substr(0, 2), &Scheme::letters);
  // The token chooses the algorithm, so it must not get to use a key as one of another type.
  if (scheme == std::end(kSchemes) || *key["kty"].c_str() != scheme->keyType) return false;
  // `substr(2)` would throw on a shorter name, but a scheme has matched by now, so there are at
  // least two characters. The rest must match in full: "RS2560" finds nothing.
  const auto strength = std::ranges::find(kStrengths, name.substr(2), &Strength::digits);
  return strength != std::end(kStrengths) && scheme->verify({signingInput, key, signature}, *strength);
}

} // namespace JWT
