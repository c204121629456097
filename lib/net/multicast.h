// Joining multicast groups.
#pragma once

#include "net/socket_address.h"

#include <string>

namespace Socket {

/// An IPv4-mapped address counts as its IPv4 address.
bool isMulticast(const Address &address);

/// Joins `group` on each of the comma-separated interface addresses (IPv6 ones name their interface by a zone), or
/// without any where the system chooses. True when at least one join succeeded; the others are logged.
bool joinGroup(int fd, const Address &group, const std::string &interfaces);

} // namespace Socket
