// The socket of a UDP connection and its addresses; the datagrams are in udp_transfer.cpp.
#include "net/udp.h"

#include "base/log.h"
#include "base/platform.h"
#include "net/dtls_session.h"
#include "net/multicast.h"
#include "net/socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>

namespace Socket {
namespace {

constexpr size_t kFirstCapacity = 2048;
// The aim is 1048576 bytes, but 204800 are enough to go without a warning.
constexpr int kWantedKernelBuffer = 1 << 20;
constexpr int kLeastKernelBuffer = 200 << 10;

bool setOption(int fd, int level, int option, int value) {
  return setsockopt(fd, level, option, &value, sizeof value) == 0;
}

bool allowReuse(int fd, bool allow = true) { return setOption(fd, SOL_SOCKET, SO_REUSEADDR, allow); }

// Lets an IPv6 socket also serve IPv4 peers, which then appear as mapped addresses. It has to
// happen before the socket is bound.
void allowDualStack(int fd) {
  if (!setOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, false))
    VESK_LOG(Warn, "Could not set IPv6 UDP socket to be dual-stack! %s", strerror(errno));
}

// Enlarges the receive buffer where the system permits. The size is read back after each request
// because the kernel may grant less than was asked and still report success. The smaller request
// serves systems that refuse the larger one outright.
void checkRecvBuf(int fd) {
  const auto current = [fd] {
    int size = 0;
    socklen_t length = sizeof size;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
    return size;
  };
  const int original = current();
  if (original >= kWantedKernelBuffer) return;
  for (const int size : {kWantedKernelBuffer, kLeastKernelBuffer}) {
    setOption(fd, SOL_SOCKET, SO_RCVBUF, size);
    if (current() >= kLeastKernelBuffer) return;
  }
  VESK_LOG(Warn,
           "Your UDP receive buffer is set < 200 kbyte (%db) and the kernel denied our request for an increase. It's "
           "recommended to set your net.core.rmem_max setting to at least 200 kbyte for best results.",
           original);
}

/// Makes the number `target` refer to the socket of `source`.
void redirect(int source, int target) {
  // `dup2` closes what `target` was and keeps its number, so whoever knows the socket by number
  // goes on with the new one. The close-on-exec flag is not copied along and has to be set again.
  dup2(source, target);
  fcntl(target, F_SETFD, FD_CLOEXEC);
}

Address addressIfGiven(const void *address, size_t length) {
  return address && length ? Address(address, length) : Address();
}

} // namespace

// The mode is recorded before `init`, because `openSocket` reads it to set up each new descriptor.
UDPConnection::UDPConnection(bool nonblock) : isBlocking(!nonblock) { init(AF_INET6); }

UDPConnection::UDPConnection(const Address &remote, const Address &local) : remoteAddr(remote), localAddr(local) {
  // The local address decides the family, then the remote one. With neither, `init` gets AF_UNSPEC
  // and starts with IPv6.
  init(local.family() ? local.family() : remote.family());
  allocateDestination(false);
}

UDPConnection::UDPConnection(const void *dest, size_t destLen, const void *local, size_t localLen)
    : UDPConnection(addressIfGiven(dest, destLen), addressIfGiven(local, localLen)) {}

// The copy gets a new, unconnected socket of the same family instead of sharing the descriptor,
// and its SRTP keys start out empty. Data that the original holds is copied and marked as pending.
UDPConnection::UDPConnection(const UDPConnection &other)
    : SrtpKeys(), data(other.data), remoteAddr(other.remoteAddr), localAddr(other.localAddr),
      recvInterface(other.recvInterface), hasLocalSource(other.hasLocalSource), isBlocking(other.isBlocking),
      pendingReceive(other.data.size() > 0) {
  init(other.family);
  VESK_LOG(Info, "Copied socket of type %s", addrFam(family));
}

UDPConnection::~UDPConnection() { deinitDTLS(); }

void UDPConnection::init(int wantedFamily) {
  data.allocate(kFirstCapacity);
  const int first = wantedFamily == AF_UNSPEC ? AF_INET6 : wantedFamily;
  // Only a wish for IPv6, or for no family in particular, falls back to IPv4. A wish for IPv4 is
  // never widened.
  if (!openSocket(first) && !(first == AF_INET6 && openSocket(AF_INET)))
    VESK_LOG(Fail, "Could not create UDP socket: %s", strerror(errno));
}

// Replaces the current socket with a new, unbound one that has the usual options and the
// remembered blocking mode. `family` changes even when this fails. The descriptor number may
// differ afterwards, so callers must not hold on to the old one.
bool UDPConnection::openSocket(int newFamily) {
  close();
  isConnected = false;
  family = newFamily;
  sock.reset(Platform::openSocket(family, SOCK_DGRAM));
  if (!sock) return false;
  if (!isBlocking) setBlocking(false);
  if (family == AF_INET6) allowDualStack(getSock());
  allowReuse(getSock());
  checkRecvBuf(getSock());
  return true;
}

// Takes ownership of `fd` and learns from the system what it is bound to. `switchFamily` may later
// bind again with these values, so the IPv6 wildcard is stored as an empty interface, which
// `bindInFamily` can turn into the wildcard of either family.
void UDPConnection::assimilate(int fd) {
  if (fd != getSock()) sock.reset(fd);
  readBoundAddr();
  const bool wildcard = boundAddr.host() == "::";
  boundInterface = wildcard ? "" : sockaddrToString(boundAddr);
  boundMulticast.clear();
}

// Asks the system, because a bind to port 0 leaves the choice of port to it. The room must be
// reserved first, as `getsockname` writes no more than `length` bytes.
void UDPConnection::readBoundAddr() {
  boundAddr.clear();
  boundAddr.reserve();
  socklen_t length = boundAddr.size();
  if (getsockname(getSock(), boundAddr, &length)) VESK_LOG(Warn, "Could not read bind address: %s", strerror(errno));
}

// Exchanges the sockets behind two descriptor numbers while each object keeps its number. With 5
// here, 7 there and a duplicate 9 of 5, number 5 is pointed at the socket of 7, then 7 at that of
// 9, and 9 is closed on return. Without the duplicate, the first step would lose our socket. An
// invalid descriptor on either side leaves both objects unchanged.
void UDPConnection::swapSocket(UDPConnection &other) {
  const Util::UniqueFd mine(other ? fcntl(getSock(), F_DUPFD_CLOEXEC, 0) : -1);
  if (!mine) {
    VESK_LOG(Warn, "Refusing to swap UDP sockets %d and %d since at least one is invalid", getSock(), other.getSock());
    return;
  }
  redirect(other.getSock(), getSock());
  redirect(mine.get(), other.getSock());
  const auto description = [](UDPConnection &c) {
    return std::tie(c.localAddr, c.remoteAddr, c.family, c.isConnected, c.isBlocking, c.boundAddr, c.boundInterface,
                    c.boundMulticast);
  };
  // These are tuples of references, so swapping them swaps the members themselves. Only the
  // members listed above follow the socket; `data` stays with its object.
  auto ours = description(*this), theirs = description(other);
  ours.swap(theirs);
}

void UDPConnection::setBlocking(bool blocking) {
  if (!sock) return;
  setFDBlocking(getSock(), blocking);
  isBlocking = blocking;
}

// Objects on the same descriptor are equal whatever their addresses. Otherwise both need a socket,
// and two addresses that are not set count as the same.
bool UDPConnection::operator==(const UDPConnection &other) const {
  const auto same = [](const Address &a, const Address &b) { return a == b || (!a && !b); };
  if (getSock() == other.getSock()) return true;
  return sock && other.sock && same(localAddr, other.localAddr) && same(remoteAddr, other.remoteAddr);
}

bool UDPConnection::equals(const Address &remote, const Address &local) const {
  return localAddr == local && remoteAddr == remote;
}

// Changes only the recorded family; unlike `switchFamily`, it opens no socket.
void UDPConnection::setSocketFamily(int newFamily) {
  VESK_LOG(Info, "Switching UDP socket from %s to %s", addrFam(family), addrFam(newFamily));
  family = newFamily;
}

// Makes room in addresses that are not set yet. With `packetInfo`, the system is also asked to
// report the local address that each datagram was sent to. An IPv6 socket requests the IPv4 form
// as well, but may be refused it without a warning.
void UDPConnection::allocateDestination(bool packetInfo) {
  if (!remoteAddr) remoteAddr.reserve();
  if (!localAddr) localAddr.reserve();
  if (!packetInfo) return;
  if (!setOption(getSock(), IPPROTO_IP, IP_PKTINFO, true) && family != AF_INET6)
    VESK_LOG(Warn, "Could not set IPv4 packet info receiving enabled!");
  if (family == AF_INET6 && !setOption(getSock(), IPPROTO_IPV6, IPV6_RECVPKTINFO, true))
    VESK_LOG(Warn, "Could not set IPv6 packet info receiving enabled!");
}

void UDPConnection::setAddresses(const void *dest, size_t destLen, const void *local, size_t localLen) {
  allocateDestination(true);
  if (dest && destLen) remoteAddr.assign(dest, destLen);
  if (local && localLen) localAddr.assign(local, localLen);
}

// Takes the first resolved address that `setDestination` accepts. When none is, the old
// destination is dropped and its room reserved afresh, so datagrams do not keep going to the
// previous peer.
void UDPConnection::SetDestination(const std::string &host, uint32_t port) {
  VESK_LOG(DontEven, "Setting destination to %s:%u", host.c_str(), port);
  for (const Address &address : getAddrs(host, static_cast<uint16_t>(port), family, true))
    if (setDestination(address)) return;
  remoteAddr.clear();
  allocateDestination(true);
  VESK_LOG(Fail, "Could not set destination for UDP socket: %s:%d", host.c_str(), static_cast<int>(port));
}

bool UDPConnection::setDestination(const sockaddr *addr, size_t len) { return setDestination(Address(addr, len)); }

bool UDPConnection::setDestination(const Address &dest) {
  // A destination of another family needs a new socket, which is refused while `ignoreSendErrors`
  // is set.
  if (dest.family() != family && (ignoreSendErrors || !switchFamily(dest))) return false;
  hasLocalSource = false;
  remoteAddr = dest;
  VESK_LOG(High, "Set UDP destination to %s", dest.toString().c_str());
  return true;
}

bool UDPConnection::switchFamily(const Address &dest) {
  if (dest.family() == AF_UNSPEC) return false;
  VESK_LOG(Warn, "Switching UDP socket from %s to %s", addrFam(family), addrFam(dest.family()));
  if (!boundAddr) return openSocket(dest.family());
  VESK_LOG(Info, "Rebinding to %s %s", boundAddr.toString().c_str(), boundMulticast.c_str());
  // Must precede `bind`, which takes its family from the remote address. The port is kept: a
  // socket bound to 5004 is bound to 5004 again in the new family.
  remoteAddr = dest;
  return bind(boundAddr.port(), boundInterface, boundMulticast) != 0;
}

bool UDPConnection::connect() {
  if (!localAddr || !remoteAddr) {
    VESK_LOG(Warn, "Attempting to connect a UDP socket without local and/or remote address!");
    return false;
  }
  const auto passed = [this](const char *verb, const Address &address, int result) {
    // Saved first, because the calls made for the log message may change `errno`.
    const int error = errno;
    if (result)
      VESK_LOG(Fail, "Failed to %s socket %d to %s: %s", verb, getSock(), address.toString().c_str(), strerror(error));
    return result == 0;
  };
  // The bind comes first, and `connect` is attempted only when it succeeds.
  if (!passed("bind", localAddr, ::bind(getSock(), localAddr, localAddr.size())) ||
      !passed("connect", remoteAddr, ::connect(getSock(), remoteAddr, remoteAddr.size())))
    return false;
  VESK_LOG(Info, "Connected UDP socket %d: %s <-> %s", getSock(), localAddr.toString().c_str(),
           remoteAddr.toString().c_str());
  return isConnected = true;
}

// Returns the bound port, or 0 on failure; for port 0 that is the port the system chose. A remote
// address fixes the family. Without one, IPv6 is tried first, as it can serve both families, and
// then IPv4. A multicast address whose group cannot be joined counts as a failure and closes the
// socket.
uint16_t UDPConnection::bind(int port, const std::string &iface, const std::string &multicastInterfaces) {
  close();
  const auto wanted = static_cast<uint16_t>(port);
  const int fixedFamily = remoteAddr.family();
  const bool bound = fixedFamily
                         ? bindInFamily(fixedFamily, wanted, iface, true)
                         : bindInFamily(AF_INET6, wanted, iface, false) || bindInFamily(AF_INET, wanted, iface, true);
  if (!bound) return 0;
  boundInterface = iface;
  boundMulticast = multicastInterfaces;
  VESK_LOG(Info, "UDP bind success %d on %s", getSock(), boundAddr.toString().c_str());
  if (isMulticast(boundAddr) && !joinGroup(getSock(), boundAddr, boundMulticast)) close();
  return sock ? boundAddr.port() : 0;
}

bool UDPConnection::bindInFamily(int wantedFamily, uint16_t port, const std::string &iface, bool lastChance) {
  const bool wildcard = iface.empty() || iface == "0.0.0.0";
  const std::string host = !wildcard ? iface : wantedFamily == AF_INET6 ? "::" : "0.0.0.0";
  // The flags allow an IPv4 host to come back as a mapped IPv6 address. If that is a multicast
  // group, the loop below skips it, which leaves the group to the IPv4 attempt of `bind`.
  const auto [addresses, error] = resolve(host, port, wantedFamily, SOCK_DGRAM, AI_ADDRCONFIG | AI_V4MAPPED);
  if (addresses.empty()) {
    VESK_LOG(Fail, "Could not resolve %s for UDP: %s", iface.c_str(), error.c_str());
    return false;
  }
  std::string errors;
  for (const Address &address : addresses) {
    // An IPv6 socket cannot join an IPv4 group.
    if ((address.is4in6() && isMulticast(address)) || !openSocket(address.family())) continue;
    if (bindTo(address)) return true;
    // Read before `close`, which may overwrite `errno`.
    const std::string reason = strerror(errno);
    errors += (errors.empty() ? "" : ", ") + sockaddrToString(address) + ": " + reason;
    close();
  }
  // Failed binds in the IPv6 attempt stay out of the log while IPv4 is still to be tried.
  if (lastChance)
    VESK_LOG(Fail, "Could not open %s for %s UDP: %s", iface.c_str(), addrFam(wantedFamily), errors.c_str());
  return false;
}

bool UDPConnection::bindTo(const Address &address) {
  VESK_LOG(Medium, "Attempting bind to %s:%u (%s)", sockaddrToString(address).c_str(), address.port(), addrFam(family));
  // Linux lets sockets that allow re-use share any port. A unicast socket allows it only once it has the port to
  // itself, for the sake of those that `connect` from the same address.
  const bool shared = isMulticast(address);
  if (!allowReuse(getSock(), shared) && shared)
    VESK_LOG(Warn, "Could not set multicast UDP socket re-use! %s", strerror(errno));
  // Returns at once on failure, so that `bindInFamily` still finds the reason in `errno`.
  if (::bind(getSock(), address, address.size())) return false;
  allowReuse(getSock());
  readBoundAddr();
  return true;
}

void UDPConnection::setMulticastTTL(size_t ttl) {
  setOption(getSock(), IPPROTO_IP, IP_MULTICAST_TTL, static_cast<int>(ttl));
  // A TTL of 0 or 1 keeps datagrams from crossing a router, so loopback is turned on for receivers
  // on this host. With a larger TTL the setting is left as it was.
  if (ttl <= 1) setOption(getSock(), IPPROTO_IP, IP_MULTICAST_LOOP, true);
}

} // namespace Socket
