// Every difference between mbedtls 2.28 and 3.6; no other file tests the library's version.
// Include it from source files only: public headers stay free of mbedtls.
#pragma once

#include "base/byte_reader.h"
#include "net/tls_objects.h"

#include <mbedtls/rsa.h>
#include <mbedtls/version.h>
#include <mbedtls/x509_crt.h>

// This header has no C linkage block of its own in 2.28.
extern "C" {
#include <mbedtls/constant_time.h>
}

#include <functional>

#if MBEDTLS_VERSION_MAJOR >= 3
#include <psa/crypto.h>
#endif

namespace Tls {

constexpr size_t kMasterSecretSize = 48;
constexpr size_t kHelloRandomSize = 32;

/// A secret that a handshake has just arrived at. The bytes live only as long as the call.
struct Secret {
  const char *label; ///< its name in a key log, such as "CLIENT_RANDOM"; null where it has none
  Util::Bytes secret;
  Util::Bytes clientRandom;
  Util::Bytes serverRandom;
  mbedtls_tls_prf_types prf;
};
using SecretHandler = std::function<void(const Secret &)>;

#if MBEDTLS_VERSION_MAJOR >= 3

/// Call before the first handshake. TLS 1.3 does its cryptography through PSA.
inline void prepareLibrary() { [[maybe_unused]] static const auto once = psa_crypto_init(); }

inline void requireTls12(mbedtls_ssl_config *config) {
  mbedtls_ssl_conf_min_tls_version(config, MBEDTLS_SSL_VERSION_TLS1_2);
}

inline const char *keyLogLabel(mbedtls_ssl_key_export_type type) {
  switch (type) {
  case MBEDTLS_SSL_KEY_EXPORT_TLS12_MASTER_SECRET: return "CLIENT_RANDOM";
#ifdef MBEDTLS_SSL_PROTO_TLS1_3
  case MBEDTLS_SSL_KEY_EXPORT_TLS1_3_CLIENT_HANDSHAKE_TRAFFIC_SECRET: return "CLIENT_HANDSHAKE_TRAFFIC_SECRET";
  case MBEDTLS_SSL_KEY_EXPORT_TLS1_3_SERVER_HANDSHAKE_TRAFFIC_SECRET: return "SERVER_HANDSHAKE_TRAFFIC_SECRET";
  case MBEDTLS_SSL_KEY_EXPORT_TLS1_3_CLIENT_APPLICATION_TRAFFIC_SECRET: return "CLIENT_TRAFFIC_SECRET_0";
  case MBEDTLS_SSL_KEY_EXPORT_TLS1_3_SERVER_APPLICATION_TRAFFIC_SECRET: return "SERVER_TRAFFIC_SECRET_0";
#endif
  default: return nullptr;
  }
}

/// Reports the secrets of `session` to `handler`, which must outlive it. Call it after
/// `mbedtls_ssl_setup`, with a configuration that no other session shares.
inline void exportSecrets(mbedtls_ssl_config *, mbedtls_ssl_context *session, const SecretHandler &handler) {
  const auto report = [](void *target, mbedtls_ssl_key_export_type type, const unsigned char *secret, size_t size,
                         const unsigned char *client, const unsigned char *server, mbedtls_tls_prf_types prf) {
    (*static_cast<const SecretHandler *>(target))(
        {keyLogLabel(type), {secret, size}, {client, kHelloRandomSize}, {server, kHelloRandomSize}, prf});
  };
  mbedtls_ssl_set_export_keys_cb(session, report, const_cast<SecretHandler *>(&handler));
}

/// Lets a certificate prove the server by listing its IP `address`: 4 or 16 bytes that outlive the session.
/// This version does so by itself.
inline void acceptAddressAsName(mbedtls_ssl_context *, const std::string & /*address*/) {}

inline bool handshakeOver(mbedtls_ssl_context *session) { return mbedtls_ssl_is_handshake_over(session); }

inline mbedtls_ssl_srtp_profile srtpProfile(const mbedtls_dtls_srtp_info &info) {
  return info.MBEDTLS_PRIVATE(chosen_dtls_srtp_profile);
}

/// Reads a private key that has no password; `random` must be seeded.
inline int parseKeyFile(mbedtls_pk_context *key, const char *path, Random &random) {
  return mbedtls_pk_parse_keyfile(key, path, nullptr, mbedtls_ctr_drbg_random, random.get());
}

inline int parseKey(mbedtls_pk_context *key, const std::string &pem, Random &random) {
  return mbedtls_pk_parse_key(key, Util::asBytes(pem).data(), pem.size() + 1, nullptr, 0, mbedtls_ctr_drbg_random,
                              random.get());
}

inline void initRsa(mbedtls_rsa_context *rsa) { mbedtls_rsa_init(rsa); }

/// `signature` has room for the length of the modulus.
inline int signRsa(mbedtls_rsa_context *rsa, Random &random, mbedtls_md_type_t digest, Util::Bytes hash,
                   unsigned char *signature) {
  return mbedtls_rsa_pkcs1_sign(rsa, mbedtls_ctr_drbg_random, random.get(), digest, static_cast<unsigned>(hash.size()),
                                hash.data(), signature);
}

/// Verifies with the padding set on `rsa`; `signature` is as long as the modulus.
inline int verifyRsa(mbedtls_rsa_context *rsa, mbedtls_md_type_t digest, Util::Bytes hash,
                     const unsigned char *signature) {
  return mbedtls_rsa_pkcs1_verify(rsa, digest, static_cast<unsigned>(hash.size()), hash.data(), signature);
}

/// `serial` is a big-endian number.
inline int setSerial(mbedtls_x509write_cert *writer, Util::Bytes serial) {
  return mbedtls_x509write_crt_set_serial_raw(writer, const_cast<unsigned char *>(serial.data()), serial.size());
}

#else

inline void prepareLibrary() {}

inline void requireTls12(mbedtls_ssl_config *config) {
  mbedtls_ssl_conf_min_version(config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
}

inline void exportSecrets(mbedtls_ssl_config *config, mbedtls_ssl_context *, const SecretHandler &handler) {
  const auto report = [](void *target, const unsigned char *secret, const unsigned char *, size_t, size_t, size_t,
                         const unsigned char *client, const unsigned char *server, mbedtls_tls_prf_types prf) {
    (*static_cast<const SecretHandler *>(target))(
        {"CLIENT_RANDOM", {secret, kMasterSecretSize}, {client, kHelloRandomSize}, {server, kHelloRandomSize}, prf});
    return 0;
  };
  mbedtls_ssl_conf_export_keys_ext_cb(config, report, const_cast<SecretHandler *>(&handler));
}

inline void acceptAddressAsName(mbedtls_ssl_context *session, const std::string &address) {
  const auto verify = [](void *wanted, mbedtls_x509_crt *certificate, int depth, uint32_t *faults) {
    for (const auto *name = &certificate->subject_alt_names; name && depth == 0; name = name->next)
      if (name->buf.tag == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_X509_SAN_IP_ADDRESS) &&
          Util::asText({name->buf.p, name->buf.len}) == *static_cast<const std::string *>(wanted))
        *faults &= ~MBEDTLS_X509_BADCERT_CN_MISMATCH;
    return 0;
  };
  mbedtls_ssl_set_verify(session, verify, const_cast<std::string *>(&address));
}

inline bool handshakeOver(mbedtls_ssl_context *session) { return session->state == MBEDTLS_SSL_HANDSHAKE_OVER; }

inline mbedtls_ssl_srtp_profile srtpProfile(const mbedtls_dtls_srtp_info &info) {
  return info.chosen_dtls_srtp_profile;
}

inline int parseKeyFile(mbedtls_pk_context *key, const char *path, Random &) {
  return mbedtls_pk_parse_keyfile(key, path, nullptr);
}

inline int parseKey(mbedtls_pk_context *key, const std::string &pem, Random &) {
  return mbedtls_pk_parse_key(key, Util::asBytes(pem).data(), pem.size() + 1, nullptr, 0);
}

inline void initRsa(mbedtls_rsa_context *rsa) { mbedtls_rsa_init(rsa, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE); }

inline int signRsa(mbedtls_rsa_context *rsa, Random &random, mbedtls_md_type_t digest, Util::Bytes hash,
                   unsigned char *signature) {
  return mbedtls_rsa_pkcs1_sign(rsa, mbedtls_ctr_drbg_random, random.get(), MBEDTLS_RSA_PRIVATE, digest,
                                static_cast<unsigned>(hash.size()), hash.data(), signature);
}

inline int verifyRsa(mbedtls_rsa_context *rsa, mbedtls_md_type_t digest, Util::Bytes hash,
                     const unsigned char *signature) {
  return mbedtls_rsa_pkcs1_verify(rsa, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, digest, static_cast<unsigned>(hash.size()),
                                  hash.data(), signature);
}

inline int setSerial(mbedtls_x509write_cert *writer, Util::Bytes serial) {
  BigNumber number;
  const int result = mbedtls_mpi_read_binary(number, serial.data(), serial.size());
  return result ? result : mbedtls_x509write_crt_set_serial(writer, number);
}

#endif

} // namespace Tls
