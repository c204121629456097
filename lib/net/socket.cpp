// Opening, closing, copying and describing a connection. Its reads and writes are in socket_transfer.cpp.
#include "net/socket.h"

#include "base/environment.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/threads.h"
#include "base/timing.h"
#include "net/socket_io.h"
#include "net/tls_session.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace Socket {
namespace {

constexpr int64_t kConnectTimeoutMs = 5000;

// The duplicate shares the open file description with the original, and so its offset, status
// flags and lock. An empty descriptor stays empty.
Util::UniqueFd duplicate(const Util::UniqueFd &fd) {
  return Util::UniqueFd(fd ? fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
}

/// Connects a non-blocking socket. Gives the error number, or nothing when no answer came.
std::optional<int> connectAndWait(int fd, const Address &address) {
  if (!connect(fd, address, address.size())) return 0;
  // After EINTR the attempt goes on in the background just as after EINPROGRESS, so both go on to
  // wait for the outcome.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  if (!waitFor(fd, Transferred::WantsWrite, kConnectTimeoutMs))
    return Util::stopRequested() ? std::optional(ECANCELED) : std::nullopt;
  // A socket also turns writable when connecting has failed; SO_ERROR tells the two apart.
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) ? errno : error;
}

} // namespace

void setFDBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

bool isFDBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && !(flags & O_NONBLOCK);
}

Connection::Connection() : conntime(Util::bootSecs()) {}
Connection::Connection(int fd) { open(fd); }
Connection::Connection(int writeFd, int readFd) { open(writeFd, readFd); }
Connection::Connection(const std::string &path, bool nonblock) { open(path, nonblock); }
Connection::Connection(const std::string &host, int port, bool nonblock, bool withTLS) {
  open(host, port, nonblock, withTLS);
}
Connection::Connection(const Connection &other) { copyFrom(other, "Copying"); }
Connection::Connection(Connection &&other) noexcept { *this = std::move(other); }

Connection::~Connection() {
  // The lock belongs to the open file description, so closing this descriptor would not release it
  // while a copy is open.
  unlock();
  drop();
}

Connection &Connection::operator=(const Connection &other) {
  if (this != &other) copyFrom(other, "Assigning");
  return *this;
}

Connection &Connection::operator=(Connection &&other) noexcept {
  if (this == &other) return *this;
  clear();
  if (!other) return *this;
  takeDescription(other);
  // A TLS session stays with `other`, which remains connected; only the description and the
  // received bytes come over.
  if (other.tls) {
    received = other.received;
    return *this;
  }
  received = std::move(other.received);
  sSend = std::move(other.sSend);
  sRecv = std::move(other.sRecv);
  outBuffer = std::exchange(other.outBuffer, {});
  outBufferSent = std::exchange(other.outBufferSent, 0);
  return *this;
}

void Connection::copyFrom(const Connection &other, const char *verb) {
  clear();
  if (!other) return;
  VESK_LOG(High, "%s %s socket", verb, other.tls ? "SSL" : "regular");
  takeDescription(other);
  received = other.received;
  if (other.tls) return;
  // The unsent queue is not copied, or both objects would send the same bytes.
  sSend = duplicate(other.sSend);
  sRecv = duplicate(other.sRecv);
  VESK_LOG(High, "Socket original = (%d / %d), copy = (%d / %d)", other.sSend.get(), other.sRecv.get(), sSend.get(),
           sRecv.get());
}

void Connection::takeDescription(const Connection &other) {
  conntime = other.conntime;
  isTrueSocket = other.isTrueSocket;
  isPipe = other.isPipe;
  blocking = other.blocking;
  remotehost = other.remotehost;
  boundaddr = other.boundaddr;
  remoteaddr = other.remoteaddr;
  lastErr = other.lastErr;
  up = other.up;
  down = other.down;
  sendStallMs = other.sendStallMs;
}

void Connection::open(int writeFd, int readFd) {
  clear();
  sSend.reset(writeFd);
  isTrueSocket = checkTrueSocket(writeFd);
  struct stat status;
  isPipe = !isTrueSocket && !fstat(writeFd, &status) && S_ISFIFO(status.st_mode);
  // `sRecv` stays empty when both numbers are equal, so that one descriptor is not closed twice;
  // reads then use `sSend`.
  if (readFd != writeFd && !isTrueSocket) sRecv.reset(readFd);
  blocking = isFDBlocking(writeFd);
  setBoundAddr();
}

void Connection::open(const std::string &path, bool nonblock) {
  clear();
  isTrueSocket = true;
  sSend.reset(Platform::openSocket(AF_UNIX, SOCK_STREAM));
  if (!sSend) {
    lastErr = strerror(errno);
    VESK_LOG(Fail, "Could not create socket! Error: %s", lastErr.c_str());
    return;
  }
  if (const Address address = unixAddress(path); !address || connect(sSend.get(), address, address.size())) {
    fail(strerror(errno));
    VESK_LOG(Fail, "Could not connect to %s! Error: %s", path.c_str(), lastErr.c_str());
    return;
  }
  setBlocking(!nonblock);
}

void Connection::open(const std::string &host, int port, bool nonblock, bool withTLS, const std::string &sni) {
  clear();
  isTrueSocket = true;
  const auto [addresses, error] = resolve(host, port, AF_UNSPEC, SOCK_STREAM, AI_ADDRCONFIG);
  // Empty after a successful lookup, so this also removes an older text before `connectTo` appends
  // the reason of each failed attempt.
  lastErr = error;
  if (addresses.empty()) {
    VESK_LOG(Fail, "Could not connect to %s:%i! Error: %s", host.c_str(), port, lastErr.c_str());
    return;
  }
  if (std::ranges::none_of(addresses, [this](const Address &address) { return connectTo(address); })) {
    VESK_LOG(Fail, "Could not connect to %s! Error: %s", host.c_str(), lastErr.c_str());
    return;
  }
  lastErr.clear();
  setBlocking(!nonblock);
  tuneStream(sSend.get());
  // This also sets `remotehost` to the peer's numeric text, so `getHost` does not give back
  // `host`.
  setBoundAddr();
  if (!withTLS) return;
  tls = TlsSession::connect(sSend.get(), sni.empty() ? host : sni, lastErr);
  if (!tls) close();
}

// Tries one address. `error` has three cases: empty for a time-out, an error number, or 0 for
// success. The socket moves to `sSend` only on success; otherwise `candidate` closes it on return.
bool Connection::connectTo(const Address &address) {
  Util::UniqueFd candidate(Platform::openSocket(address.family(), SOCK_STREAM));
  // Non-blocking mode lets `connectAndWait` limit the wait; `open` sets the wanted mode
  // afterwards.
  if (candidate) setFDBlocking(candidate.get(), false);
  const std::optional<int> error = candidate ? connectAndWait(candidate.get(), address) : errno;
  if (!error) {
    VESK_LOG(High, "Connect timeout!");
    lastErr += "connect timeout";
  } else if (*error) {
    VESK_LOG(High, "Connect error: %s", strerror(*error));
    lastErr += strerror(*error);
  } else {
    VESK_LOG(High, "Connect success!");
    sSend = std::move(candidate);
    remoteaddr = address;
  }
  return error == 0;
}

bool Connection::sslAccept(mbedtls_ssl_config *config, mbedtls_ctr_drbg_context *random) {
  setBlocking(false);
  tls = TlsSession::accept(getSocket(), config, random);
  if (!tls) close(0);
  return connected();
}

// Alternates between waiting for room and writing without waiting. It also ends when the
// connection is dropped on the way, since `drop` empties the queue.
void Connection::sendQueued(int64_t deadline) {
  for (int64_t left; queued() && (left = deadline - Util::bootMS()) > 0 && waitWritable(left);) flushQueue(false);
}

// With a `lingerMs` of 0 the deadline has already come, and the queue is discarded unsent.
void Connection::close(int64_t lingerMs) {
  sendQueued(Util::bootMS() + lingerMs);
  // `shutdown` acts on the socket itself, which is why copies end too; on a pipe or file it merely
  // fails.
  if (sSend && !tls) shutdown(sSend.get(), SHUT_RDWR);
  drop();
}

void Connection::closeAfterDraining(int64_t ms, size_t maxBytes) {
  const int64_t deadline = Util::bootMS() + ms;
  sendQueued(deadline);
  // If the queue could not be emptied in time, draining is skipped and the connection ends at
  // once.
  if (isTrueSocket && sSend && !queued()) {
    shutdown(sSend.get(), SHUT_WR);
    char scrap[16 << 10];
    for (int64_t left;
         maxBytes && (left = deadline - Util::bootMS()) > 0 && waitFor(sSend.get(), Transferred::WantsRead, left);) {
      // Reads raw bytes even under TLS, as they are thrown away. With a `maxBytes` of 20000 the
      // first read takes at most 16384 and, if it got that many, the next at most 3616.
      const Transferred result = receiveFromSocket(sSend.get(), {scrap, std::min(sizeof scrap, maxBytes)});
      // No bytes and no need to wait means that the peer has ended or the read failed.
      if (!result.mustWait() && !result.count) break;
      maxBytes -= result.count;
    }
  }
  close(0);
}

void Connection::fail(std::string reason) {
  lastErr = std::move(reason);
  close(0);
}

void Connection::abandon(std::string reason) {
  if (isTrueSocket && sSend && !dataTaken()) {
    // Linger with a time of 0 makes closing send a reset; it has to be set before `fail` closes
    // the descriptor.
    const linger reset{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(sSend.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  fail(std::move(reason));
}

void Connection::drop() {
  outBuffer = std::string();
  outBufferSent = 0;
  // Callbacks registered before a connection exists survive this return and wait for the next real
  // drop.
  if (!connected()) return;
  tls.reset();
  if (sSend) VESK_LOG(High, "Socket %d closed", sSend.get());
  // The numbers are saved because the callbacks run after both descriptors are closed; to them a
  // number is just a key.
  const int closed[] = {sSend.get(), sRecv.get()};
  sSend.reset();
  sRecv.reset();
  isLocked = false;
  // Taking the list out first makes the callbacks serve one drop only, and lets one of them
  // register another.
  const auto callbacks = std::exchange(closeCallbacks, {});
  for (const int fd : closed)
    for (const auto &callback : callbacks)
      if (fd >= 0) callback(fd);
}

// Every `open` starts here, so an object can be reused. The stall limit and the callback for a
// peer that takes nothing are kept.
void Connection::clear() {
  drop();
  blocking = true;
  chunkedMode = isLocked = isTrueSocket = isPipe = false;
  up = down = skipCount = 0;
  conntime = Util::bootSecs();
  remoteaddr.clear();
}

bool Connection::operator==(const Connection &other) const {
  return sSend.get() == other.sSend.get() && sRecv.get() == other.sRecv.get();
}

// The descriptor's flag is shared with copies, but their own `blocking` member does not follow.
void Connection::setBlocking(bool on) {
  blocking = on;
  if (sSend) setFDBlocking(sSend.get(), on);
  if (sRecv) setFDBlocking(sRecv.get(), on);
}

bool Connection::lock() {
  if (!isLocked) isLocked = !flock(getSocket(), LOCK_EX | LOCK_NB);
  return isLocked;
}

void Connection::unlock() {
  if (std::exchange(isLocked, false)) flock(getSocket(), LOCK_UN | LOCK_NB);
}

std::string Connection::getBinHost() const { return connected() ? remoteaddr.binForm() : ""; }

void Connection::setHost(const std::string &host) {
  remotehost = host;
  const auto addresses = resolve(host, 0, AF_UNSPEC, SOCK_STREAM, AI_ADDRCONFIG).addresses;
  if (!addresses.empty()) remoteaddr = addresses.front();
}

bool Connection::isAddress(const std::string &range) const { return isBinAddress(remoteaddr.binForm(), range); }

bool Connection::isLocal() const { return Socket::isLocal(remotehost); }

void Connection::setBoundAddr() {
  // The environment's value remains for pipes, files and unix sockets, since `getSocketName`
  // writes a host only for an IPv4 or IPv6 address.
  boundaddr = Util::getEnv("VESK_BOUND_ADDR").value_or("");
  if (!isTrueSocket) return;
  uint32_t port = 0;
  getSocketName(getSocket(), boundaddr, port);
  Address peer;
  socklen_t length = sizeof(sockaddr_storage);
  // Assigning through a plain pointer makes `Address` take its size from the family.
  if (getPeerName(getSocket(), remotehost, port, peer, &length)) remoteaddr = static_cast<sockaddr *>(peer);
}

} // namespace Socket
