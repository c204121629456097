/*
 * Starts a non-blocking connect to each address of a host and polls them together until one
 * succeeds, all have failed or the time is up. The time counts from the end of the name lookup and
 * the connect calls.
 */
#include "probe.h"

#include "base/unique_fd.h"
#include "platform.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace lmr {

namespace {

using namespace std::chrono;

constexpr milliseconds kDefaultTimeout{1500};

// poll reports a failed connect as well as a finished one; SO_ERROR tells them apart.
bool connected(int socket) {
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool anyConnects(std::vector<pollfd> attempts, steady_clock::time_point deadline) {
  while (!attempts.empty()) {
    // Rounded up, so that the last 0.4 ms are waited for as 1 ms. Past the deadline the value is
    // held at 0, since poll takes a negative one as no limit.
    const milliseconds left = ceil<milliseconds>(deadline - steady_clock::now());
    const int ready = ::poll(attempts.data(), attempts.size(), std::max<int>(left.count(), 0));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (const pollfd &attempt : attempts)
      if (attempt.revents && connected(attempt.fd)) return true;
    // A failed socket left in would make each later poll return at once.
    std::erase_if(attempts, [](const pollfd &attempt) { return attempt.revents != 0; });
  }
  return false;
}

} // namespace

bool anyAccepts(const addrinfo *addresses, milliseconds timeout) {
  std::vector<Util::UniqueFd> sockets;
  std::vector<pollfd> attempts;
  for (const addrinfo *address = addresses; address; address = address->ai_next) {
    const Util::UniqueFd &socket = sockets.emplace_back(nonBlockingSocket(*address));
    if (!socket) continue;
    if (::connect(socket.get(), address->ai_addr, address->ai_addrlen) == 0) return true;
    // An interrupted connect goes on in the background, so it is waited for as well.
    if (errno == EINPROGRESS || errno == EINTR) attempts.push_back({.fd = socket.get(), .events = POLLOUT});
  }
  return anyConnects(std::move(attempts), steady_clock::now() + timeout);
}

bool probeTcp(const char *host, int port, int timeoutMs) {
  if (port <= 0 || port > 65535) return false;
  const addrinfo hints{.ai_family = AF_UNSPEC, .ai_socktype = SOCK_STREAM};
  addrinfo *found = nullptr;
  if (::getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0) return false;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  return anyAccepts(addresses.get(), timeoutMs > 0 ? milliseconds(timeoutMs) : kDefaultTimeout);
}

} // namespace lmr
