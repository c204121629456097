/*
 * Recognises multicast addresses and joins a socket to a group. `joinGroup` either makes one
 * request with an unset interface, or splits the list and hands each name to `joinOn`, which
 * resolves it and passes its first address to `join`. `join` leaves the reason of a failure in
 * errno, so its callers must pick that up before doing other work.
 */
#include "net/multicast.h"

#include "base/log.h"
#include "base/strings.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace Socket {
namespace {

// Copying the bytes out avoids reading the storage through a pointer to another structure type.
template <typename Structure>
Structure structureOf(const Address &address) {
  Structure copy;
  std::memcpy(&copy, static_cast<const sockaddr *>(address), sizeof copy);
  return copy;
}

/// With an unset `interface` the system chooses.
bool join(int fd, const Address &group, const Address &interface) {
  if (group.family() == AF_INET6) {
    const ipv6_mreq request{structureOf<sockaddr_in6>(group).sin6_addr,
                            structureOf<sockaddr_in6>(interface).sin6_scope_id};
    return setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0;
  }
  const ip_mreq request{structureOf<sockaddr_in>(group).sin_addr, structureOf<sockaddr_in>(interface).sin_addr};
  return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

bool joinOn(int fd, const Address &group, std::string name) {
  // Strips URL-style brackets: "[fe80::1%eth0]" has 14 characters, so the 12 from index 1 are
  // kept, "fe80::1%eth0".
  if (name.starts_with('[')) name = name.substr(1, name.size() - 1 - name.ends_with(']'));
  const char *family = addrFam(group.family());
  VESK_LOG(Info, "Registering for %s multicast on interface %s", family, name.c_str());
  // An IPv6 address with a zone does not parse as a plain numeric one, so the system resolver
  // handles it and fills in the scope id that `join` reads.
  const auto [addresses, error] = resolve(name, 0, group.family(), SOCK_DGRAM, AI_V4MAPPED);
  if (addresses.empty()) {
    VESK_LOG(Warn, "Unable to resolve %s interface address %s: %s", family, name.c_str(), error.c_str());
    return false;
  }
  if (join(fd, group, addresses.front())) return true;

  // Building the text below may change errno.
  const std::string reason = strerror(errno);
  if (group.family() == AF_INET6)
    name += " (" + std::to_string(structureOf<sockaddr_in6>(addresses.front()).sin6_scope_id) + ")";
  VESK_LOG(Fail, "Unable to register for %s multicast on interface %s: %s", family, name.c_str(), reason.c_str());
  return false;
}

} // namespace

bool isMulticast(const Address &address) {
  const std::string bytes = address.binForm();
  if (bytes.empty()) return false;
  return address.family() == AF_INET || address.is4in6() ? (bytes[12] & 0xF0) == 0xE0 : bytes[0] == '\xFF';
}

bool joinGroup(int fd, const Address &group, const std::string &interfaces) {
  if (interfaces.empty()) {
    if (join(fd, group, {})) return true;
    VESK_LOG(Fail, "Unable to register for %s multicast on all interfaces: %s", addrFam(group.family()),
             strerror(errno));
    return false;
  }
  std::deque<std::string> names;
  Util::splitString(interfaces, ',', names);
  bool joined = false;
  // `|=` does not short-circuit, so later interfaces are tried even after a success.
  for (const std::string &name : names) joined |= joinOn(fd, group, name);
  return joined;
}

} // namespace Socket
