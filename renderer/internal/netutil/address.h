// IPv4 addresses, and the choice of the one that the renderer advertises.
#pragma once

#include "common/error.h"

#include <functional>
#include <netinet/in.h>
#include <optional>

namespace Renda::netutil {

/// From a dotted quad, or from its IPv4-mapped IPv6 form.
std::optional<in_addr> parseIPv4(const std::string &text);
std::string toText(in_addr address);
/// "192.0.2.1:80" or "[2001:db8::1]:80"; an IPv4-mapped address is written as IPv4.
std::string toText(const sockaddr &address);
/// The host, without brackets, of "host:port"; the whole text when it is not of that form.
std::string hostOf(std::string_view address);

/// 239.255.255.250 port 1900.
sockaddr_in ssdpGroup();

/// Neither loopback, link-local nor unspecified.
bool usableIPv4(in_addr address);
/// The address from which traffic to the SSDP group would leave.
std::optional<in_addr> defaultRouteIP();
/// The first usable address of an interface that is up.
std::optional<in_addr> defaultInterfaceIP();

inline std::function<std::optional<in_addr>()> routeSource = defaultRouteIP;
inline std::function<std::optional<in_addr>()> ifaceSource = defaultInterfaceIP;

/// What `routeSource` finds, or else `ifaceSource`.
Result<std::string> FirstUsableIPv4();

} // namespace Renda::netutil
