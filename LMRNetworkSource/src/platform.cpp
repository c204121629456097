/*
 * Picks the module for service browsing at run time, and the way to open a non-blocking socket at
 * compile time.
 */
#include "platform.h"

#include "vlc_core.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>

namespace lmr {

const char *bonjourModule() { return module_exists("bonjour") ? "bonjour" : "avahi"; }

Util::UniqueFd nonBlockingSocket(const addrinfo &address) {
#ifdef SOCK_CLOEXEC
  return Util::UniqueFd(
      ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
#else
  Util::UniqueFd socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
  // fcntl fails on the -1 of a failed socket() too, so one check covers both.
  if (::fcntl(socket.get(), F_SETFD, FD_CLOEXEC) < 0 || ::fcntl(socket.get(), F_SETFL, O_NONBLOCK) < 0) socket.reset();
  return socket;
#endif
}

} // namespace lmr
