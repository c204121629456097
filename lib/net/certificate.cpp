#include "net/certificate.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/timing.h"
#include "net/tls_compat.h"

#include <algorithm>
#include <array>

namespace {

constexpr unsigned kKeyBits = 2048;
constexpr int kPublicExponent = 65537;
constexpr time_t kEarliestStart = 1000000000;
constexpr time_t kLifetime = 365 * 24 * 3600;

using Writer = Tls::Owned<mbedtls_x509write_cert, mbedtls_x509write_crt_init, mbedtls_x509write_crt_free>;

int failure(int code, const std::string &message) {
  VESK_LOG(Fail, "%s", message.c_str());
  return code;
}

/// Empty when the time cannot be written.
std::string validityText(time_t time) {
  std::tm utc;
  char text[16];
  return {text, gmtime_r(&time, &utc) ? strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc) : 0};
}

/// Fills in everything that gets signed, apart from the key.
int describe(Writer &writer, const std::string &name, Tls::Random &random) {
  const time_t start = std::max(static_cast<time_t>(Util::epoch()), kEarliestStart);
  const std::string from = validityText(start), to = validityText(start + kLifetime);
  std::array<uint8_t, 8> serial;

  if (from.empty()) return failure(-50, "Failed to generate the valid-from time string.");
  if (to.empty()) return failure(-60, "Failed to generate the valid-to time string.");
  if (mbedtls_ctr_drbg_random(random.get(), serial.data(), serial.size()))
    return failure(-70, "Failed to generate a random u64.");
  if (mbedtls_x509write_crt_set_subject_name(writer, name.c_str()))
    return failure(-80, "Failed to set the subject name.");
  if (mbedtls_x509write_crt_set_issuer_name(writer, name.c_str()))
    return failure(-90, "Failed to set the issuer name.");
  if (mbedtls_x509write_crt_set_validity(writer, from.c_str(), to.c_str()))
    return failure(-100, "Failed to set the x509 validity string.");
  if (mbedtls_x509write_crt_set_basic_constraints(writer, false, -1))
    return failure(-110, "Failed ot set the basic constraints for the certificate.");
  if (mbedtls_x509write_crt_set_subject_key_identifier(writer))
    return failure(-120, "Failed to set the subjectKeyIdentifier.");
  if (mbedtls_x509write_crt_set_authority_key_identifier(writer))
    return failure(-130, "Failed to set the authorityKeyIdentifier.");
  // DER forbids a leading zero byte, and strict peers refuse a certificate that has one.
  serial[0] = std::max<uint8_t>(serial[0], 1);
  if (Tls::setSerial(writer, serial)) return failure(-140, "Failed to set the certificate serial.");
  return 0;
}

} // namespace

struct Certificate::State {
  bool seed() { return seeded = seeded || random.seed("vesk certificate signer") == 0; }

  Tls::Random random;
  bool seeded = false;
  Tls::Chain cert;
  Tls::KeyPair key;
};

Certificate::Certificate() : state(std::make_unique<State>()), cert(*state->cert.get()), key(*state->key.get()) {}
Certificate::~Certificate() = default;

int Certificate::init(const std::string &countryName, const std::string &organization, const std::string &commonName) {
  if (countryName.empty()) return failure(-1, "Given `countryName`, C=<countryName>, is empty.");
  if (organization.empty()) return failure(-2, "Given `organization`, O=<organization>, is empty.");
  if (commonName.empty()) return failure(-3, "Given `commonName`, CN=<commonName>, is empty.");
  const int result = generateKey();
  return result ? result : signSelf("C=" + countryName + ",O=" + organization + ",CN=" + commonName);
}

int Certificate::generateKey() {
  if (!state->seed()) return failure(-10, "Failed to initialize and seed the entropy context.");
  if (mbedtls_pk_setup(&key, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA)))
    return failure(-20, "Faild to initialize the PK context.");
  mbedtls_rsa_context *rsa = mbedtls_pk_rsa(key);
  if (!rsa) return failure(-30, "Failed to get the RSA context from from the public key context (key).");
  if (mbedtls_rsa_gen_key(rsa, mbedtls_ctr_drbg_random, state->random.get(), kKeyBits, kPublicExponent))
    return failure(-40, "Failed to generate a private key.");
  return 0;
}

int Certificate::signSelf(const std::string &name) {
  Writer writer;
  mbedtls_x509write_crt_set_md_alg(writer, MBEDTLS_MD_SHA256);
  mbedtls_x509write_crt_set_issuer_key(writer, &key);
  mbedtls_x509write_crt_set_subject_key(writer, &key);
  if (const int result = describe(writer, name, state->random)) return result;

  std::array<unsigned char, 4096> pem{};
  if (mbedtls_x509write_crt_pem(writer, pem.data(), pem.size(), mbedtls_ctr_drbg_random, state->random.get()))
    return failure(-150, "Failed to create the PEM data from the x509 write structure.");
  const size_t sizeWithTerminator = std::find(pem.begin(), pem.end(), 0) - pem.begin() + 1;
  if (const int result = mbedtls_x509_crt_parse(&cert, pem.data(), sizeWithTerminator))
    return failure(-160,
                   "Failed to convert the mbedtls_x509write_crt into a mbedtls_x509_crt: " + Tls::errorText(result));
  return 0;
}

bool Certificate::loadCert(const std::string &certFile) {
  return certFile.empty() || mbedtls_x509_crt_parse_file(&cert, certFile.c_str()) == 0;
}

bool Certificate::loadKey(const std::string &keyFile) {
  return keyFile.empty() || (state->seed() && Tls::parseKeyFile(&key, keyFile.c_str(), state->random) == 0);
}

std::string Certificate::getFingerprintSha256() const { return fingerprint(cert, "sha-256"); }

std::string Certificate::fingerprint(const mbedtls_x509_crt &certificate, std::string_view hashName) {
  static constexpr std::pair<std::string_view, mbedtls_md_type_t> kHashes[] = {{"sha-1", MBEDTLS_MD_SHA1},
                                                                               {"sha-224", MBEDTLS_MD_SHA224},
                                                                               {"sha-256", MBEDTLS_MD_SHA256},
                                                                               {"sha-384", MBEDTLS_MD_SHA384},
                                                                               {"sha-512", MBEDTLS_MD_SHA512}};

  for (const auto &[name, type] : kHashes) {
    if (!Util::equalsIgnoreCase(name, hashName)) continue;
    const mbedtls_md_info_t *hash = mbedtls_md_info_from_type(type);
    unsigned char digest[MBEDTLS_MD_MAX_SIZE];
    if (mbedtls_md(hash, certificate.raw.p, certificate.raw.len, digest)) break;
    std::string text;
    for (const unsigned char byte : std::span(digest, mbedtls_md_get_size(hash)))
      text += Util::formatString(":%02X", byte);
    return text.substr(1);
  }
  return "";
}
