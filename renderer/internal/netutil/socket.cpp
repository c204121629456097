/*
 * Each function opens a socket, configures it step by step and hands over ownership only when
 * every step succeeded. On failure the error is built first, and then the descriptor closes as its
 * owner leaves scope.
 */
#include "netutil/socket.h"

#include "base/platform.h"

namespace Renda::netutil {
namespace {

using Util::UniqueFd;

UniqueFd open(int family, int type) { return UniqueFd(Platform::openSocket(family, type)); }

template <typename Address>
bool bindTo(int socket, const Address &address) {
  return ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

template <typename Address>
Result<UniqueFd> listenOn(UniqueFd socket, const Address &address) {
  const int fd = socket.get();
  // The order matters: address reuse affects only a later bind, and the short circuit stops at the
  // first failure, before another call can replace its errno.
  if (!socket || !setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1) || !bindTo(fd, address) || ::listen(fd, SOMAXCONN))
    return systemError();
  return socket;
}

} // namespace

Result<UniqueFd> connectUDP(std::optional<in_addr> local, const sockaddr_in &remote) {
  UniqueFd socket = open(AF_INET, SOCK_DGRAM);
  // The port is left at zero, so the system picks a free one.
  if (!socket || (local && !bindTo(socket.get(), sockaddr_in{.sin_family = AF_INET, .sin_addr = *local})) ||
      ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&remote), sizeof remote))
    return systemError();
  return socket;
}

Result<UniqueFd> joinGroup(const sockaddr_in &group) {
  UniqueFd socket = open(AF_INET, SOCK_DGRAM);
  const int fd = socket.get();
  if (!socket || !setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1) || !setOption(fd, SOL_SOCKET, SO_REUSEPORT, 1) ||
      !bindTo(fd, sockaddr_in{.sin_family = AF_INET, .sin_port = group.sin_port}) ||
      !setOption(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, ip_mreq{.imr_multiaddr = group.sin_addr}))
    return systemError();
  return socket;
}

Result<UniqueFd> listenTCP(uint16_t port) {
  // With V6ONLY off, the one socket also takes IPv4 peers, as mapped addresses. IPv4 alone is the
  // fallback when this socket cannot be opened or configured; a failed bind, such as on a port in
  // use, is returned instead.
  if (UniqueFd socket = open(AF_INET6, SOCK_STREAM); socket && setOption(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, 0))
    return listenOn(std::move(socket), sockaddr_in6{.sin6_family = AF_INET6, .sin6_port = htons(port)});
  return listenOn(open(AF_INET, SOCK_STREAM), sockaddr_in{.sin_family = AF_INET, .sin_port = htons(port)});
}

} // namespace Renda::netutil
