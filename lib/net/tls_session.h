// An established TLS session over a socket that belongs to someone else.
#pragma once

#include "net/socket_io.h"

#include <memory>

struct mbedtls_ssl_config;
struct mbedtls_ctr_drbg_context;

namespace Socket {

/// Only the handshakes wait, for a limited time; they give null when they fail.
class TlsSession {
public:
  /// The server must prove `serverName` under the system's roots, or those of the file that `SSL_CERT_FILE` names.
  static std::unique_ptr<TlsSession> connect(int fd, const std::string &serverName, std::string &error);
  static std::unique_ptr<TlsSession> accept(int fd, mbedtls_ssl_config *config, mbedtls_ctr_drbg_context *random);

  struct State;
  explicit TlsSession(std::unique_ptr<State> established);
  /// Says goodbye to the peer.
  ~TlsSession();

  Transferred read(std::span<char> destination);
  /// Writes at most one record. After a result that wants a wait, the next call must begin with the same bytes.
  Transferred write(std::span<const std::string_view> pieces);
  /// Whether input is held inside the session, where `poll` cannot see it.
  bool hasBufferedInput() const;

private:
  std::unique_ptr<State> state;
};

} // namespace Socket
