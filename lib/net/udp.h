// A datagram socket with a destination, multicast, paced sending and optional DTLS-SRTP.
// One thread uses it at a time. Failures show in results and log lines.
#pragma once

#include "base/resizeable_pointer.h"
#include "base/unique_fd.h"
#include "net/socket_address.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <sys/socket.h>

struct mbedtls_x509_crt;
struct mbedtls_pk_context;

namespace Socket {

class DtlsSession;

/// What a DTLS handshake agreed on for SRTP (RFC 5764). All are empty until a peer has passed the check.
struct SrtpKeys {
  std::string srtpProfile;
  std::string clientKey;
  std::string serverKey;
  std::string clientSalt;
  std::string serverSalt;
};

class UDPConnection : public SrtpKeys {
public:
  static constexpr uint64_t kNothingQueued = UINT64_MAX;

  /// An unbound IPv6 socket, or an IPv4 one where there is no IPv6.
  explicit UDPConnection(bool nonblock = false);
  /// A blocking socket of the family of the addresses, either of which may be missing.
  UDPConnection(const Address &remote, const Address &local);
  UDPConnection(const void *dest, size_t destLen, const void *local, size_t localLen);
  /// A new, unbound socket with the other's addresses. Its first `Receive` gives the datagram that the other holds.
  UDPConnection(const UDPConnection &other);
  UDPConnection &operator=(const UDPConnection &) = delete;
  ~UDPConnection();

  void close() { sock.reset(); }
  /// Takes ownership of `fd` in place of the current socket.
  void assimilate(int fd);
  /// Exchanges the sockets and their addresses, while each connection keeps its descriptor number.
  void swapSocket(UDPConnection &other);
  void setBlocking(bool blocking);
  explicit operator bool() const { return static_cast<bool>(sock); }
  int getSock() const { return sock.get(); }
  /// The same descriptor, or two open sockets with the same local and remote addresses.
  bool operator==(const UDPConnection &other) const;
  bool equals(const Address &remote, const Address &local) const;

  /// Sets the family in which names are resolved; the socket stays until a destination of another family is set.
  void setSocketFamily(int newFamily);
  /// From here on the destination follows the last sender; with `packetInfo`, replies also leave from the address
  /// that the last datagram was sent to.
  void allocateDestination(bool packetInfo = true);
  void setAddresses(const void *dest, size_t destLen, const void *local, size_t localLen);
  /// When the host does not resolve, the next sender becomes the destination.
  void SetDestination(const std::string &host, uint32_t port);
  /// An address of another family replaces the socket, bound as before; with send errors ignored it is refused.
  bool setDestination(const Address &dest);
  bool setDestination(const sockaddr *addr, size_t len);
  const Address &getRemoteAddr() const { return remoteAddr; }
  const Address &getLocalAddr() const { return localAddr; }
  const Address &getBoundAddr() const { return boundAddr; }
  /// Binds to the local address and from then on talks to the remote one only.
  bool connect();

  /// Replaces the socket with one bound to `iface` (empty or "0.0.0.0" for all). A multicast `iface` is joined on the
  /// comma-separated `multicastInterfaces`, or where the system chooses. Returns the port, or 0 with no socket left.
  uint16_t bind(int port, const std::string &iface = "", const std::string &multicastInterfaces = "");
  void setMulticastTTL(size_t ttl);

  void SendNow(const std::string &bytes) { SendNow(bytes.data(), bytes.size()); }
  void SendNow(const char *text) { SendNow(text, std::char_traits<char>::length(text)); }
  void SendNow(const char *bytes, size_t len);
  void SendNow(const char *bytes, size_t len, const sockaddr *addr, size_t addrLen);
  void setIgnoreSendErrors(bool ignore) { ignoreSendErrors = ignore; }

  /// Sends at once after a quiet moment, and queues otherwise. `encrypt` has an effect only with DTLS.
  void sendPaced(const char *bytes, size_t len, bool encrypt = true);
  /// Microseconds from `now` (of `Util::getMicros`; 0 reads it) until the next queued datagram is due.
  uint64_t timeToNextPace(uint64_t now = 0) const;
  /// Works the queue until the time is up or the socket is readable. With 0 it sends one datagram, due or not.
  void sendPaced(uint64_t budgetMicros);

  /// True when `data` holds a datagram; never waits. One that is too long is lost, and doubles the capacity.
  bool Receive();
  /// Passes what `data` holds through DTLS; true when `data` then holds something for the caller.
  bool onData();

  uint64_t dataUp() const { return up; }
  uint64_t dataDown() const { return down; }

  /// Starts DTLS; a client sends its hello at once. The certificate and the key must outlive the DTLS state.
  /// The peer must present the certificate with `peerFingerprint`, given as in SDP: "sha-256 AB:CD:...".
  void initDTLS(mbedtls_x509_crt *cert, mbedtls_pk_context *key, bool client, const std::string &peerFingerprint);
  void deinitDTLS();
  /// Advances the handshake; to be called when `timerFinDeadline` has passed.
  void handshake();
  bool handshakeComplete() const;
  void dTLSReset();
  /// The transport under the DTLS session, with the results that mbedtls expects.
  int dTLSRead(unsigned char *buf, size_t len);
  int dTLSWrite(const unsigned char *buf, size_t len);

  Util::ResizeablePointer data;
  /// `data` was decrypted from a DTLS record.
  bool wasEncrypted = false;
  /// When DTLS wants to retransmit, in `Util::bootMS` time; 0 for never.
  uint64_t timerFinDeadline = 0;

private:
  friend class DtlsSession;
  enum class Datagram { None, ForCaller, Consumed };

  void init(int wantedFamily);
  bool openSocket(int newFamily);
  bool switchFamily(const Address &dest);
  bool bindInFamily(int wantedFamily, uint16_t port, const std::string &iface, bool lastChance);
  bool bindTo(const Address &address);
  void readBoundAddr();
  void sendNextPaced(uint64_t now);
  bool readDatagram();
  void readPacketInfo(msghdr &message);
  Datagram classify();
  void forgetKeys() { static_cast<SrtpKeys &>(*this) = {}; }

  Util::UniqueFd sock;
  Address remoteAddr; ///< while it is set or reserved, it follows the last sender
  Address localAddr;  ///< while it is set or reserved, it follows the packet information
  Address boundAddr;
  uint64_t up = 0;
  uint64_t down = 0;
  int family = AF_INET6;
  std::string boundInterface;
  std::string boundMulticast;
  std::deque<std::string> paceQueue;
  uint64_t lastPace = 0;
  uint32_t recvInterface = 0;
  bool hasLocalSource = false;
  bool isBlocking = true;
  bool isConnected = false;
  bool ignoreSendErrors = false;
  bool pendingReceive = false;
  std::unique_ptr<DtlsSession> dtls;
};

} // namespace Socket
