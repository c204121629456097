// A quick check whether a server is there, before a browse blocks on it.
#pragma once

#include <chrono>

struct addrinfo;

namespace lmr {

/// Whether one of a list of addresses accepts a connection. All are tried at once, so that a silent one does not use
/// up the time of the others.
bool anyAccepts(const addrinfo *addresses, std::chrono::milliseconds timeout);

/// The same for the addresses of a host. A timeout of 0 or less means 1.5 s.
bool probeTcp(const char *host, int port, int timeoutMs);

} // namespace lmr
