// Opens the renderer's sockets.
#pragma once

#include "base/unique_fd.h"
#include "common/error.h"

#include <netinet/in.h>
#include <optional>

namespace Renda::netutil {

/// Without a `local` address the system chooses one.
Result<Util::UniqueFd> connectUDP(std::optional<in_addr> local, const sockaddr_in &remote);
/// Shares the group's port with other programs, and joins the group on the default multicast interface.
Result<Util::UniqueFd> joinGroup(const sockaddr_in &group);
/// On all local addresses, IPv4 and (where the system has it) IPv6.
Result<Util::UniqueFd> listenTCP(uint16_t port);

template <typename Address>
Address localAddress(int socket) {
  Address address{};
  socklen_t size = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size);
  return address;
}

/// Both families keep the port in the same place.
inline uint16_t localPort(int socket) { return ntohs(localAddress<sockaddr_in6>(socket).sin6_port); }

template <typename Value>
bool setOption(int socket, int level, int name, const Value &value) {
  return ::setsockopt(socket, level, name, &value, sizeof value) == 0;
}

} // namespace Renda::netutil
