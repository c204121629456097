// What differs between Linux and macOS.
#pragma once

#include "base/unique_fd.h"

struct addrinfo;

namespace lmr {

/// The libVLC module that browses DNS-SD services.
const char *bonjourModule();

/// An unconnected socket for the address that child programs do not inherit; empty on failure.
Util::UniqueFd nonBlockingSocket(const addrinfo &address);

} // namespace lmr
