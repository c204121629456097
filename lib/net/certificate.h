// An X.509 certificate with its private key, generated or loaded, in the form that DTLS takes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct mbedtls_x509_crt;
struct mbedtls_pk_context;

class Certificate {
public:
  Certificate();
  ~Certificate();

  /// Generates an RSA key and a self-signed certificate that is valid for a year from now.
  /// Returns 0, or after a log line a negative code that tells which step failed.
  int init(const std::string &countryName, const std::string &organization, const std::string &commonName);

  /// An empty file name loads nothing and succeeds. The key must have no password.
  bool loadCert(const std::string &certFile);
  bool loadKey(const std::string &keyFile);

  std::string getFingerprintSha256() const;

  /// A certificate's digest as SDP writes it (RFC 8122), such as "AB:CD:..." for the hash named "sha-256".
  /// Empty for a hash that is not known.
  static std::string fingerprint(const mbedtls_x509_crt &certificate, std::string_view hashName);

private:
  struct State;
  int generateKey();
  int signSelf(const std::string &name);

  const std::unique_ptr<State> state;

public:
  mbedtls_x509_crt &cert;
  mbedtls_pk_context &key;
};
