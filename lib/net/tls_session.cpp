/*
 * Runs mbedtls sessions over a socket descriptor that the caller opened and still owns. `connect`
 * builds a client configuration of its own, while `accept` borrows the server's; both then go
 * through `State::handshake`, which installs the callbacks that carry encrypted bytes between the
 * library and the socket. From then on `read` and `write` translate the library's results into
 * `Transferred`, so that a busy socket becomes a request to wait. The callbacks hold a pointer to
 * `State`, which therefore stays at one heap address while ownership of it moves.
 */
#include "net/tls_session.h"

#include "base/environment.h"
#include "base/immortal.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/timing.h"
#include "net/tls_compat.h"
#include "net/tls_key_log.h"

#include <mbedtls/net_sockets.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace Socket {
namespace {

constexpr int64_t kHandshakeTimeoutMs = 15000;
constexpr size_t kRecordSize = 16384;

/// Each file is parsed once, and kept for good: detached threads may still be verifying when the process exits.
mbedtls_x509_crt *trustedRoots() {
  struct Loaded {
    std::mutex mutex;
    std::map<std::string, Tls::Chain> byFile;
  };
  Loaded &loaded = Util::immortal<Loaded>();
  const std::string file = Util::getEnv("SSL_CERT_FILE").value_or(Platform::rootCertificateFile());
  const std::lock_guard lock(loaded.mutex);
  // A map never moves its nodes, so the pointer returned stays valid while other files are added.
  // The lock is held during the parse, so a second caller never gets a half-filled chain.
  const auto [entry, isNew] = loaded.byFile.try_emplace(file);
  // A file that failed is not tried again, since its entry remains. A positive result counts
  // certificates that could not be parsed; it is accepted, as the others are usable.
  if (const int result = isNew ? mbedtls_x509_crt_parse_file(entry->second, file.c_str()) : 0; result < 0)
    VESK_LOG(Fail, "Could not load root certificates from %s: %s", file.c_str(), Tls::errorText(result).c_str());
  return entry->second;
}

// Both results leave the session intact: the same call is to be repeated once the socket is ready.
bool mustWait(int result) { return result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE; }

// Call it only when `mustWait` holds, since anything but a wanted read counts as a wanted write.
Transferred::Status wanted(int result) {
  return result == MBEDTLS_ERR_SSL_WANT_READ ? Transferred::WantsRead : Transferred::WantsWrite;
}

} // namespace

struct TlsSession::State {
  int fd;
  /// These two serve the client's role only.
  Tls::Random random;
  // Members are destroyed from last to first, so the session goes before the configuration it
  // points to, and that before its generator.
  Tls::Config config;
  Tls::Session session;
  Tls::SecretHandler keyLog = dumpSecrets;
  /// The server name in binary, when it is a numeric address.
  std::string serverAddress;
  /// The record being written. When its write has to be repeated, mbedtls insists on the very same arguments.
  std::string record;
  /// The system's text for the last failure on the socket.
  std::string socketError;

  int asLibraryResult(const Transferred &result, int whenBusy, int whenFailed) {
    if (result.status != Transferred::Failed) return result.mustWait() ? whenBusy : static_cast<int>(result.count);
    // mbedtls passes on only a number, so the text is kept here for `write` to report.
    socketError = result.error;
    return whenFailed;
  }

  static int send(void *context, const unsigned char *data, size_t size) {
    State &state = *static_cast<State *>(context);
    const std::string_view piece = Util::asText({data, size});
    return state.asLibraryResult(sendToSocket(state.fd, {&piece, 1}), MBEDTLS_ERR_SSL_WANT_WRITE,
                                 MBEDTLS_ERR_NET_SEND_FAILED);
  }

  static int receive(void *context, unsigned char *data, size_t size) {
    State &state = *static_cast<State *>(context);
    return state.asLibraryResult(receiveFromSocket(state.fd, {reinterpret_cast<char *>(data), size}),
                                 MBEDTLS_ERR_SSL_WANT_READ, MBEDTLS_ERR_NET_RECV_FAILED);
  }

  int setUpClient(const std::string &serverName) {
    // `connect` has already applied the library's defaults, which these calls then narrow; the
    // reverse order would undo them.
    Tls::requireTls12(config);
    mbedtls_ssl_conf_authmode(config, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ca_chain(config, trustedRoots(), nullptr);
    mbedtls_ssl_conf_rng(config, mbedtls_ctr_drbg_random, random.get());
    mbedtls_ssl_conf_dbg(config, my_debug, stderr);
    if (const int result = mbedtls_ssl_setup(session, config)) return result;
    if (Util::getEnv("SSLKEYLOGFILE")) Tls::exportSecrets(config, session, keyLog);
    if (const Address numeric = numericAddress(serverName)) {
      // An IPv4 address gives 4 bytes and an IPv6 one 16, the form in which certificates list
      // them. The string is a member because the session may keep a pointer to it.
      serverAddress.assign(numeric.ipPtr(), numeric.family() == AF_INET ? 4 : 16);
      Tls::acceptAddressAsName(session, serverAddress);
    }
    return mbedtls_ssl_set_hostname(session, serverName.c_str());
  }

  int handshake() {
    mbedtls_ssl_set_bio(session, this, send, receive, nullptr);
    // One deadline covers all the waits together: after 4000 ms have passed, the next wait gets at
    // most 11000.
    const int64_t deadline = Util::bootMS() + kHandshakeTimeoutMs;
    while (true) {
      const int result = mbedtls_ssl_handshake(session);
      if (!mustWait(result)) return result;
      const int64_t left = deadline - Util::bootMS();
      if (left <= 0 || !waitFor(fd, wanted(result), left)) return MBEDTLS_ERR_SSL_TIMEOUT;
    }
  }
};

std::unique_ptr<TlsSession> TlsSession::connect(int fd, const std::string &serverName, std::string &error) {
  Tls::prepareLibrary();
  auto state = std::make_unique<State>();
  state->fd = fd;
  VESK_LOG(DontEven, "SSL init");
  if (state->random.seed("vesk")) {
    error = "SSL socket init failed";
    VESK_LOG(Fail, "%s", error.c_str());
    return nullptr;
  }
  VESK_LOG(DontEven, "SSL connect");
  const auto failed = [&](const char *step, int result) {
    if (!result) return false;
    error = Tls::errorText(result);
    VESK_LOG(Fail, "SSL %s %d: %s", step, result, error.c_str());
    return true;
  };
  // The steps run in order and stop at the first that fails, which has then filled `error`. No
  // `TlsSession` exists yet on that path, so the peer gets no close notification from its
  // destructor.
  if (failed("config failed:", mbedtls_ssl_config_defaults(state->config, MBEDTLS_SSL_IS_CLIENT,
                                                           MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT)) ||
      failed("setup error", state->setUpClient(serverName)) || failed("handshake error", state->handshake()))
    return nullptr;
  VESK_LOG(DontEven, "SSL connect success");
  return std::make_unique<TlsSession>(std::move(state));
}

std::unique_ptr<TlsSession> TlsSession::accept(int fd, mbedtls_ssl_config *config, mbedtls_ctr_drbg_context *random) {
  Tls::prepareLibrary();
  auto state = std::make_unique<State>();
  state->fd = fd;
  if (const Util::Bytes input = Util::asBytes("serve"); mbedtls_ctr_drbg_reseed(random, input.data(), input.size())) {
    VESK_LOG(Fail, "Could not reseed");
    return nullptr;
  }
  // The session keeps a pointer to `config`, so the caller's configuration must outlive it.
  if (mbedtls_ssl_setup(state->session, config)) {
    VESK_LOG(Fail, "Could not set up SSL connection");
    return nullptr;
  }
  if (const int result = state->handshake()) {
    VESK_LOG(Warn, "Could not handshake, SSL error: %s (%d)", Tls::errorText(result).c_str(), result);
    return nullptr;
  }
  VESK_LOG(High, "Started SSL connection handler");
  return std::make_unique<TlsSession>(std::move(state));
}

TlsSession::TlsSession(std::unique_ptr<State> established) : state(std::move(established)) {}

TlsSession::~TlsSession() {
  VESK_LOG(DontEven, "SSL close");
  // A single attempt whose result is ignored. It goes out through `State::send`, so the descriptor
  // must still be open here.
  mbedtls_ssl_close_notify(state->session);
}

Transferred TlsSession::read(std::span<char> destination) {
  VESK_LOG(DontEven, "SSL iread");
  const int result =
      mbedtls_ssl_read(state->session, reinterpret_cast<unsigned char *>(destination.data()), destination.size());
  if (result > 0) return {.count = static_cast<size_t>(result)};
  if (result == 0 || result == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return {Transferred::Ended};
  if (mustWait(result)) return {wanted(result)};
  const std::string error = Tls::errorText(result);
  VESK_LOG(Info, "Read returns %d: %s (%s)", result, error.c_str(), error.c_str());
  return {.status = Transferred::Failed, .error = error};
}

Transferred TlsSession::write(std::span<const std::string_view> pieces) {
  VESK_LOG(DontEven, "SSL iwrite");
  std::string &record = state->record;
  // A record left from a call that had to wait is sent again as it is, and `pieces` is not looked
  // at. Otherwise the pieces are joined up to the limit: two of 10000 bytes give the whole first
  // one and 6384 bytes of the second.
  if (record.empty())
    for (const std::string_view piece : pieces) record += piece.substr(0, kRecordSize - record.size());
  const int result = mbedtls_ssl_write(state->session, Util::asBytes(record).data(), record.size());
  if (mustWait(result)) return {wanted(result)};
  record.clear();
  // The library may take less than the whole record. The count tells the caller where in its own
  // bytes to go on, so the rest need not be kept.
  if (result >= 0) return {.count = static_cast<size_t>(result)};
  return {.status = Transferred::Failed,
          .error = result == MBEDTLS_ERR_NET_SEND_FAILED ? state->socketError : Tls::errorText(result)};
}

// A read of 1000 bytes from a record of 16384 leaves 15384 in the session, so a caller that polls
// has to ask here first.
bool TlsSession::hasBufferedInput() const { return mbedtls_ssl_check_pending(state->session); }

} // namespace Socket
