/*
 * Opens a listening socket, hands out its clients and closes it. Both binding constructors end in
 * `startListening`, and a failure to open, bind or listen goes to `noteError`, which stores the
 * text and closes the descriptor. `accept` returns an unconnected `Connection` for passing
 * conditions and for a dead listener alike, so a loop around it must test the server's `connected`
 * to tell them apart.
 */
#include "net/socket_server.h"

#include "base/log.h"
#include "base/platform.h"
#include "base/threads.h"
#include "net/socket_io.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/stat.h>

namespace Socket {
namespace {

constexpr int kBacklog = 500;
/// The pause while the process is out of descriptors or memory, and the client keeps the listener readable.
constexpr int64_t kBackOffMs = 100;

Address wildcard(int family, uint16_t port) {
  const sockaddr_in v4{.sin_family = AF_INET, .sin_port = htons(port)};
  const sockaddr_in6 v6{.sin6_family = AF_INET6, .sin6_port = htons(port)};
  return family == AF_INET6 ? Address(&v6) : Address(&v4);
}

} // namespace

Server::Server(int port, const std::string &iface, bool nonblock) {
  // IPv6 goes first because its wildcard socket takes IPv4 clients too. The IPv4 attempt serves
  // machines without IPv6, and dotted addresses, which `inet_pton` refuses as IPv6.
  if (!IPv6bind(port, iface, nonblock) && !IPv4bind(port, iface, nonblock))
    VESK_LOG(Fail, "Could not create socket %s:%i! Error: %s", iface.c_str(), port, lastError.c_str());
}

Server::Server(const std::string &path, bool nonblock) {
  // `bind` fails on a path that exists, even when its listener is long gone. `lstat` does not
  // follow a symbolic link, so a link stays in place whatever it points to.
  if (struct stat status; !lstat(path.c_str(), &status) && S_ISSOCK(status.st_mode)) unlink(path.c_str());
  listenFd = Platform::openSocket(AF_UNIX, SOCK_STREAM);
  if (!connected()) {
    noteError();
    VESK_LOG(Error, "Could not create unix socket %s! Error: %s", path.c_str(), lastError.c_str());
    return;
  }
  setBlocking(!nonblock);
  if (const Address address = unixAddress(path); !address || bind(listenFd, address, address.size())) {
    noteError();
    VESK_LOG(Error, "Unix Binding %s failed (%s)", path.c_str(), lastError.c_str());
    return;
  }
  startListening(AF_UNIX);
}

/// Keeps the text of `errno`, and gives up the socket.
void Server::noteError() {
  // This has to come first, since closing the socket can change `errno`.
  lastError = strerror(errno);
  close();
}

bool Server::bindTcp(int family, int port, const std::string &iface, bool nonblock) {
  Address address = wildcard(family, port);
  if (!iface.empty() && iface != "0.0.0.0" && inet_pton(family, iface.c_str(), address.ipPtr()) != 1) {
    // Text of the other family must not hide why that family's attempt failed.
    if (lastError.empty()) lastError = strerror(EINVAL);
    VESK_LOG(High, "Could not convert '%s' to a valid %s address", iface.c_str(), addrFam(family));
    return false;
  }
  listenFd = Platform::openSocket(family, SOCK_STREAM);
  if (!connected()) {
    noteError();
    VESK_LOG(Error, "Could not create %s socket %s:%i! Error: %s", addrFam(family), iface.c_str(), port,
             lastError.c_str());
    return false;
  }
  // Without this, a restart could not bind the port while connections of the previous run linger
  // in TIME_WAIT.
  enableOption(listenFd, SOL_SOCKET, SO_REUSEADDR);
  // Systems differ in the default, and with the option on, IPv4 clients could not reach the IPv6
  // wildcard.
  if (family == AF_INET6) enableOption(listenFd, IPPROTO_IPV6, IPV6_V6ONLY, false);
  setBlocking(!nonblock);
  if (bind(listenFd, address, address.size())) {
    noteError();
    VESK_LOG(Error, "%s Binding %s:%i failed (%s)", addrFam(family), iface.c_str(), port, lastError.c_str());
    return false;
  }
  if (!startListening(family)) return false;
  VESK_LOG(Info, "Socket bound to: %s", boundAddr.toString().c_str());
  return true;
}

bool Server::startListening(int family) {
  if (listen(listenFd, kBacklog)) {
    noteError();
    VESK_LOG(Error, "%s listen failed! Error: %s", addrFam(family), lastError.c_str());
    return false;
  }
  // The kernel is asked for the address because it picks the port itself when told to bind port 0.
  boundAddr.reserve();
  socklen_t length = boundAddr.size();
  if (getsockname(listenFd, boundAddr, &length)) VESK_LOG(Warn, "Could not read bind address: %s", strerror(errno));
  return true;
}

Connection Server::accept(bool nonblock) {
  // Whether this waits depends on the listener's own mode; `nonblock` sets only the mode of the
  // new client.
  if (!connected() || (isBlocking() && !waitFor(listenFd, Transferred::WantsRead, -1))) return {};
  const int client = Platform::acceptClient(listenFd);
  if (client < 0) {
    handleAcceptError();
    return {};
  }
  setFDBlocking(client, !nonblock);
  tuneStream(client);
  return Connection(client);
}

void Server::handleAcceptError() {
  switch (errno) {
  case EBADF:
  case ENOTSOCK:
    VESK_LOG(Fail, "Error during accept: %s. Closing server socket %d.", strerror(errno), listenFd);
    [[fallthrough]];
  // Linux reports this once the socket was shut down, as `close` does through another holder.
  // Giving up the descriptor makes `connected` false, which ends an accept loop.
  case EINVAL: noteError(); break;
  case EMFILE:
  case ENFILE:
  case ENOBUFS:
  case ENOMEM:
    VESK_LOG(Warn, "Error during accept: %s", strerror(errno));
    Util::sleepUnlessStopped(kBackOffMs);
    break;
  default: break;
  }
}

void Server::setBlocking(bool blocking) {
  if (connected()) setFDBlocking(listenFd, blocking);
}

bool Server::isBlocking() const { return isFDBlocking(listenFd); }

void Server::close() {
  // `shutdown` acts on the socket itself, which duplicated descriptors share, while closing ends
  // one descriptor. It must come first, as `drop` forgets the number.
  if (connected()) shutdown(listenFd, SHUT_RDWR);
  drop();
}

void Server::drop() {
  if (!connected()) return;
  VESK_LOG(High, "ServerSocket %d closed", listenFd);
  ::close(std::exchange(listenFd, -1));
}

} // namespace Socket
