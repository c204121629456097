/*
 * Runs DTLS on a UDP socket that also carries STUN and RTP, and turns a finished handshake into
 * SRTP keys on the UDPConnection. After setUp a client sends the first flight, while a server
 * waits. A received DTLS datagram is lent to the library, which fetches it through readInput while
 * step or decrypt runs; output leaves through dTLSWrite. Secrets kept during the handshake become
 * keys once the peer's fingerprint has matched. The keys, the packet buffer and the final timer
 * deadline live in the UDPConnection, which must outlive the session.
 */
#include "net/dtls_session.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/timing.h"
#include "net/certificate.h"
#include "net/tls_key_log.h"
#include "net/udp.h"

#include <mbedtls/platform_util.h>

#include <algorithm>

namespace Socket {
namespace {

using Util::LogLevel;

constexpr uint32_t kClientFirstTimeoutMs = 100;
constexpr uint32_t kClientLastTimeoutMs = 1000;
constexpr size_t kSrtpKeySize = 16;
constexpr size_t kSrtpSaltSize = 14;

// In order of preference. The library keeps the pointer and reads up to the UNSET entry, so the
// list must be static and end with it.
constexpr mbedtls_ssl_srtp_profile kOfferedProfiles[] = {
    MBEDTLS_TLS_SRTP_AES128_CM_HMAC_SHA1_80, MBEDTLS_TLS_SRTP_AES128_CM_HMAC_SHA1_32, MBEDTLS_TLS_SRTP_UNSET};

/// Null, after a log line, for a profile that gives no keys.
const char *profileName(mbedtls_ssl_srtp_profile profile) {
  switch (profile) {
  case MBEDTLS_TLS_SRTP_AES128_CM_HMAC_SHA1_80: return "SRTP_AES128_CM_SHA1_80";
  case MBEDTLS_TLS_SRTP_AES128_CM_HMAC_SHA1_32: return "SRTP_AES128_CM_SHA1_32";
  case MBEDTLS_TLS_SRTP_UNSET: VESK_LOG(Warn, "Wasn't able to negotiate the use of DTLS-SRTP"); return nullptr;
  default: VESK_LOG(Warn, "Unhandled SRTP profile: %hu, cannot extract keying material.", profile); return nullptr;
  }
}

/// DTLS shares its socket with STUN and RTP; the first byte tells them apart (RFC 7983).
bool isDtls(uint8_t firstByte) { return firstByte >= 20 && firstByte <= 63; }

bool succeeded(int result, const char *action, LogLevel level = LogLevel::Fail) {
  if (result) VESK_LOG_AT(level, "dTLS could not %s: %s", action, Tls::errorText(result).c_str());
  return result == 0;
}

DtlsSession &sessionOf(void *context) { return *static_cast<DtlsSession *>(context); }

} // namespace

DtlsSession::DtlsSession(UDPConnection &udp, bool client, std::string peerFingerprint)
    : udp(udp), client(client), peerFingerprint(std::move(peerFingerprint)) {
  udp.forgetKeys();
}

DtlsSession::~DtlsSession() {
  udp.timerFinDeadline = 0;
  mbedtls_platform_zeroize(masterSecret.data(), masterSecret.size());
}

bool DtlsSession::setUp(mbedtls_x509_crt *cert, mbedtls_pk_context *key) {
  Tls::prepareLibrary();
  const int role = client ? MBEDTLS_SSL_IS_CLIENT : MBEDTLS_SSL_IS_SERVER;
  if (!succeeded(random.seed("vesk-dtls"), "init drbg seed") ||
      !succeeded(mbedtls_ssl_config_defaults(config, role, MBEDTLS_SSL_TRANSPORT_DATAGRAM, MBEDTLS_SSL_PRESET_DEFAULT),
                 "set defaults"))
    return false;

  // deriveKeys works from the master secret and hello randoms of TLS 1.2.
  Tls::requireTls12(config);
  mbedtls_ssl_conf_rng(config, mbedtls_ctr_drbg_random, random.get());
  // Peers sign their own certificates, so one is asked for, and judged by its fingerprint instead of its chain.
  mbedtls_ssl_conf_authmode(config, MBEDTLS_SSL_VERIFY_OPTIONAL);
  succeeded(mbedtls_ssl_conf_dtls_srtp_protection_profiles(config, kOfferedProfiles), "set SRTP profiles",
            LogLevel::Warn);
  if (client) {
    mbedtls_ssl_conf_handshake_timeout(config, kClientFirstTimeoutMs, kClientLastTimeoutMs);
    mbedtls_ssl_conf_session_tickets(config, MBEDTLS_SSL_SESSION_TICKETS_DISABLED);
  }

  // A missing certificate or key is turned into a library error, so that it shares the log line
  // and stops the chain.
  ready = succeeded(cert && key ? mbedtls_ssl_conf_own_cert(config, cert, key) : MBEDTLS_ERR_SSL_BAD_INPUT_DATA,
                    "set certificate") &&
          (client || succeeded(setUpCookies(), "set SSL cookie")) &&
          succeeded(mbedtls_ssl_setup(session, config), "setup");
  if (ready) connectCallbacks();
  return ready;
}

int DtlsSession::setUpCookies() {
  mbedtls_ssl_conf_dtls_cookies(config, mbedtls_ssl_cookie_write, mbedtls_ssl_cookie_check, cookies.get());
  return mbedtls_ssl_cookie_setup(cookies, mbedtls_ctr_drbg_random, random.get());
}

void DtlsSession::connectCallbacks() {
  const auto write = [](void *self, const unsigned char *bytes, size_t size) {
    return sessionOf(self).udp.dTLSWrite(bytes, size);
  };
  const auto read = [](void *self, unsigned char *bytes, size_t size) {
    return sessionOf(self).udp.dTLSRead(bytes, size);
  };
  const auto setTimer = [](void *self, uint32_t intermediateMs, uint32_t finalMs) {
    const uint64_t now = Util::bootMS();
    sessionOf(self).timerIntDeadline = intermediateMs ? now + intermediateMs : 0;
    sessionOf(self).udp.timerFinDeadline = finalMs ? now + finalMs : 0;
  };
  // The library expects -1 for a cancelled timer, otherwise 0, 1 or 2 for the deadlines passed.
  // With 50 and 100 ms set, it gets 0 after 30 ms, 1 after 70 and 2 after 120.
  const auto deadlinesPassed = [](void *self) {
    const uint64_t now = Util::bootMS(), last = sessionOf(self).udp.timerFinDeadline;
    return last ? (now >= sessionOf(self).timerIntDeadline) + (now >= last) : -1;
  };
  Tls::exportSecrets(config, session, onSecret);
  mbedtls_ssl_set_bio(session, this, write, read, nullptr);
  mbedtls_ssl_set_timer_cb(session, this, setTimer, deadlinesPassed);
}

void DtlsSession::step() {
  if (established()) return;
  const int result = mbedtls_ssl_handshake(session);
  if (result == MBEDTLS_ERR_SSL_WANT_READ) return;
  if (result == 0) {
    VESK_LOG(Info, "dTLS handshake complete!");
    // The certificate chain does not decide, so a finished handshake proves nothing until the
    // fingerprint matches; a wrong peer gets no keys.
    return peerIsExpected() ? deriveKeys() : reset();
  }
  if (result != MBEDTLS_ERR_SSL_HELLO_VERIFY_REQUIRED)
    VESK_LOG(Info, "dTLS could not handshake (%d): %s", result, Tls::errorText(result).c_str());
  // A session that has failed keeps failing on the same bytes: one stray datagram would lock every client out.
  if (!client) reset();
}

void DtlsSession::reset() {
  udp.forgetKeys();
  if (ready) succeeded(mbedtls_ssl_session_reset(session), "reset session");
}

// The cookie is computed from this ID. It is set before each datagram, since the sender may differ
// and a session reset clears it.
void DtlsSession::bindCookiesToSender() {
  const std::string sender = udp.getRemoteAddr().toString();
  succeeded(mbedtls_ssl_set_client_transport_id(session, Util::asBytes(sender).data(), sender.size()),
            "set transport ID", LogLevel::Warn);
}

// True leaves the caller something to look at: a packet not handled here, or the result of
// decrypt, for which wasEncrypted tells whether plaintext came out. A handshake datagram gives
// false, the one that completes the handshake included. The datagram must not be empty.
bool DtlsSession::receive() {
  const uint8_t firstByte = udp.data.view().front();
  const bool handshaking = !established();
  if (!isDtls(firstByte) || (handshaking && firstByte == MBEDTLS_SSL_MSG_APPLICATION_DATA)) return true;

  input = udp.data.view();
  if (ready && !client) bindCookiesToSender();
  handshaking ? step() : decrypt();
  input.clear();
  return !handshaking;
}

// One datagram can hold several records, and the library keeps those after the first. This can be
// repeated until it returns false.
bool DtlsSession::receivePending() {
  if (!established() || !mbedtls_ssl_check_pending(session)) return false;
  decrypt();
  return udp.wasEncrypted;
}

void DtlsSession::decrypt() {
  // The plaintext overwrites the datagram that input refers to. That works because readInput
  // copies the datagram into the library's buffer first.
  const int result = mbedtls_ssl_read(session, reinterpret_cast<unsigned char *>(udp.data.data()), udp.data.rsize());
  udp.wasEncrypted = result > 0;
  if (result > 0) udp.data.size() = result;
  // The client has begun anew from the same address, and the library has reset the session. The
  // old keys go before step takes up the new handshake.
  if (result != MBEDTLS_ERR_SSL_CLIENT_RECONNECT) return;
  udp.forgetKeys();
  step();
}

int DtlsSession::readInput(std::span<unsigned char> target) {
  // WANT_READ tells the library to wait for another datagram. Whatever does not fit in target is
  // dropped, as with a datagram read.
  if (input.empty()) return MBEDTLS_ERR_SSL_WANT_READ;
  const size_t size = std::min(input.size(), target.size());
  std::copy_n(input.begin(), size, target.begin());
  input.clear();
  return static_cast<int>(size);
}

void DtlsSession::send(Util::Bytes plain) {
  if (!established())
    VESK_LOG(Warn, "Attempting to write encrypted data before handshake completed! Data was thrown away.");
  else if (mbedtls_ssl_write(session, plain.data(), plain.size()) <= 0)
    VESK_LOG(Warn, "Could not write DTLS packet!");
}

void DtlsSession::keepSecret(const Tls::Secret &secret) {
  std::copy_n(secret.secret.begin(), std::min(secret.secret.size(), masterSecret.size()), masterSecret.begin());
  // The client's random goes first, as the key exporter of RFC 5705 requires; in the other order
  // the two sides' keys would differ.
  std::ranges::copy(secret.serverRandom, std::ranges::copy(secret.clientRandom, helloRandoms.begin()).out);
  prfType = secret.prf;
  dumpSecrets(secret);
}

bool DtlsSession::peerIsExpected() {
  const std::string_view expected = peerFingerprint;
  // "sha-256 AB:CD" splits into the hash name and "AB:CD". Without a certificate, found is empty,
  // and that is refused outright, or it would match an expected value that lacks its digits.
  const std::string_view hashName = expected.substr(0, expected.find(' '));
  const mbedtls_x509_crt *peer = mbedtls_ssl_get_peer_cert(session);
  const std::string found = peer ? Certificate::fingerprint(*peer, hashName) : "";
  if (!found.empty() && Util::equalsIgnoreCase(found, Util::trimmed(expected.substr(hashName.size())))) return true;
  VESK_LOG(Fail, "dTLS peer has the fingerprint '%s', expected '%s'", found.c_str(), peerFingerprint.c_str());
  return false;
}

void DtlsSession::deriveKeys() {
  // 2 * (16 + 14) = 60 bytes, read below in the order of RFC 5764: client key 0-15, server key
  // 16-31, client salt 32-45, server salt 46-59. The reads use them up exactly, so none comes back
  // empty.
  std::array<uint8_t, 2 * (kSrtpKeySize + kSrtpSaltSize)> material;
  if (mbedtls_ssl_tls_prf(prfType, masterSecret.data(), masterSecret.size(), "EXTRACTOR-dtls_srtp", helloRandoms.data(),
                          helloRandoms.size(), material.data(), material.size())) {
    VESK_LOG(Error, "mbedtls_ssl_tls_prf failed to create keying_material");
    return;
  }
  mbedtls_dtls_srtp_info agreed{};
  mbedtls_ssl_get_dtls_srtp_negotiation_result(session, &agreed);
  const char *name = profileName(Tls::srtpProfile(agreed));
  if (!name) return;

  Util::ByteReader reader(material);
  udp.srtpProfile = name;
  udp.clientKey = *reader.text(kSrtpKeySize);
  udp.serverKey = *reader.text(kSrtpKeySize);
  udp.clientSalt = *reader.text(kSrtpSaltSize);
  udp.serverSalt = *reader.text(kSrtpSaltSize);
}

void UDPConnection::initDTLS(mbedtls_x509_crt *cert, mbedtls_pk_context *key, bool client,
                             const std::string &peerFingerprint) {
  // An old session's destructor clears the timer deadline during this assignment, so setUp and the
  // handshake must come after it.
  dtls = std::make_unique<DtlsSession>(*this, client, peerFingerprint);
  if (dtls->setUp(cert, key) && client) handshake();
}

void UDPConnection::deinitDTLS() { dtls.reset(); }

void UDPConnection::handshake() {
  if (dtls) dtls->step();
}

bool UDPConnection::handshakeComplete() const { return dtls && dtls->established(); }

void UDPConnection::dTLSReset() {
  if (dtls) dtls->reset();
}

int UDPConnection::dTLSRead(unsigned char *buf, size_t len) {
  return dtls ? dtls->readInput({buf, len}) : MBEDTLS_ERR_SSL_WANT_READ;
}

int UDPConnection::dTLSWrite(const unsigned char *buf, size_t len) {
  Util::ByteReader record(buf, len);
  // The record header has type (1 byte), version (2), epoch (2), sequence number (6) and length
  // (2), so the handshake type is at offset 13. In a later epoch that byte is encrypted and could
  // look like a cookie by chance.
  const bool isCookie = record.u8() == MBEDTLS_SSL_MSG_HANDSHAKE && record.skip(2) && /* epoch */ record.u16() == 0 &&
                        record.skip(8) && record.u8() == MBEDTLS_SSL_HS_HELLO_VERIFY_REQUEST;
  const char *bytes = reinterpret_cast<const char *>(buf);
  // The queue goes to whoever sent last, and a cookie must reach only the address that it vouches for.
  isCookie ? SendNow(bytes, len) : sendPaced(bytes, len, false);
  return static_cast<int>(len);
}

} // namespace Socket
