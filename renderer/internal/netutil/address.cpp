/*
 * Converts between text and socket addresses, folding IPv4-mapped IPv6 into plain IPv4 so that one
 * peer reads the same over either kind of socket. It also picks a local address: first the one the
 * system would use towards the SSDP group, then the first usable one among the interfaces.
 */
#include "netutil/address.h"

#include "netutil/socket.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>

namespace Renda::netutil {
namespace {

// The last 4 of the 16 bytes hold the IPv4 address, already in network order, so they are copied
// without conversion.
std::optional<in_addr> unmapped(const in6_addr &address) {
  if (!IN6_IS_ADDR_V4MAPPED(&address)) return std::nullopt;
  in_addr inner;
  std::memcpy(&inner, address.s6_addr + 12, sizeof inner);
  return inner;
}

std::string presentation(int family, const void *address) {
  char text[INET6_ADDRSTRLEN];
  return ::inet_ntop(family, address, text, sizeof text);
}

} // namespace

std::optional<in_addr> parseIPv4(const std::string &text) {
  if (in_addr address; ::inet_pton(AF_INET, text.c_str(), &address) == 1) return address;
  if (in6_addr address; ::inet_pton(AF_INET6, text.c_str(), &address) == 1) return unmapped(address);
  return std::nullopt;
}

std::string toText(in_addr address) { return presentation(AF_INET, &address); }

// Any family other than AF_INET is read as IPv6, so callers must pass one of the two, backed by
// the full structure.
std::string toText(const sockaddr &address) {
  if (address.sa_family == AF_INET) {
    const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
    return toText(v4.sin_addr) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
  const auto inner = unmapped(v6.sin6_addr);
  return (inner ? toText(*inner) : "[" + presentation(AF_INET6, &v6.sin6_addr) + "]") + ":" +
         std::to_string(ntohs(v6.sin6_port));
}

std::string hostOf(std::string_view address) {
  const std::string_view host = address.substr(0, address.rfind(':'));
  if (host.starts_with('[') && host.ends_with(']')) return std::string(host.substr(1, host.size() - 2));
  return std::string(host.find(':') == std::string_view::npos ? host : address);
}

sockaddr_in ssdpGroup() { return {.sin_family = AF_INET, .sin_port = htons(1900), .sin_addr = {htonl(0xEFFFFFFA)}}; }

bool usableIPv4(in_addr address) {
  const uint32_t bits = ntohl(address.s_addr);
  return bits != 0 && bits >> 24 != 127 && bits >> 16 != (169 << 8 | 254);
}

std::optional<in_addr> defaultRouteIP() {
  // Connecting sends nothing; it only makes the system choose the local address.
  const auto probe = connectUDP(std::nullopt, ssdpGroup());
  if (probe.error) return std::nullopt;
  // Read while `probe` still owns the socket, which closes on return.
  const in_addr local = localAddress<sockaddr_in>(probe.value.get()).sin_addr;
  return usableIPv4(local) ? std::optional(local) : std::nullopt;
}

std::optional<in_addr> defaultInterfaceIP() {
  ifaddrs *first = nullptr;
  if (::getifaddrs(&first)) return std::nullopt;
  // Frees the list on every return; the address returned is a copy.
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs *)> owner(first, ::freeifaddrs);
  for (const ifaddrs *entry = first; entry; entry = entry->ifa_next) {
    // Masking both flags and comparing with IFF_UP demands that up is set and loopback is not.
    if ((entry->ifa_flags & (IFF_UP | IFF_LOOPBACK)) != IFF_UP) continue;
    // An interface may have no address at all, so the null tests come before the family is read.
    if (!entry->ifa_addr || !entry->ifa_netmask || entry->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr;
    if (usableIPv4(address)) return address;
  }
  return std::nullopt;
}

Result<std::string> FirstUsableIPv4() {
  // Goes through the replaceable function variables, not straight to the defaults.
  if (const auto address = routeSource()) return toText(*address);
  if (const auto address = ifaceSource()) return toText(*address);
  return Error("no IPv4 found");
}

} // namespace Renda::netutil
