// The DTLS-SRTP state of one `UDPConnection`, which is its only user.
#pragma once

#include "net/tls_compat.h"

#include <mbedtls/ssl_cookie.h>

#include <array>

namespace Socket {

class UDPConnection;

class DtlsSession {
public:
  DtlsSession(UDPConnection &udp, bool client, std::string peerFingerprint);
  ~DtlsSession();

  /// After a failure, which is logged, every handshake step fails.
  bool setUp(mbedtls_x509_crt *cert, mbedtls_pk_context *key);
  bool established() { return Tls::handshakeOver(session); }
  /// Advances the handshake; the step that completes it checks the peer and derives the keys.
  void step();
  void reset();

  /// Takes the connection's datagram, if it is one for this session. False when nothing is left for the caller.
  bool receive();
  /// Decrypts into the connection's `data` a further record of the last datagram, if it had one.
  bool receivePending();
  void send(Util::Bytes plain);

  /// Hands mbedtls the datagram being received.
  int readInput(std::span<unsigned char> target);

private:
  int setUpCookies();
  void connectCallbacks();
  void bindCookiesToSender();
  void decrypt();
  void keepSecret(const Tls::Secret &secret);
  bool peerIsExpected();
  void deriveKeys();

  UDPConnection &udp;
  const bool client;
  const std::string peerFingerprint;
  bool ready = false;
  std::string input;
  uint64_t timerIntDeadline = 0;

  std::array<uint8_t, Tls::kMasterSecretSize> masterSecret{};
  std::array<uint8_t, 2 * Tls::kHelloRandomSize> helloRandoms{};
  mbedtls_tls_prf_types prfType = MBEDTLS_SSL_TLS_PRF_NONE;
  const Tls::SecretHandler onSecret = [this](const Tls::Secret &secret) { keepSecret(secret); };

  Tls::Random random;
  Tls::Owned<mbedtls_ssl_cookie_ctx, mbedtls_ssl_cookie_init, mbedtls_ssl_cookie_free> cookies;
  Tls::Config config;
  Tls::Session session;
};

} // namespace Socket
