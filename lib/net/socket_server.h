// A listening TCP or unix-domain socket.
#pragma once

#include "net/socket.h"

namespace Socket {

/// A handle rather than an owner: only `close` and `drop` close the descriptor.
class Server {
public:
  Server() = default;
  /// Around a descriptor that is listening already.
  explicit Server(int fd) : listenFd(fd) {}
  /// `iface` is a numeric address. Empty and "0.0.0.0" mean every address, IPv6 and IPv4 alike.
  Server(int port, const std::string &iface, bool nonblock = false);
  /// Replaces a socket that is left at `path`, but no other kind of file.
  explicit Server(const std::string &path, bool nonblock = false);

  bool IPv6bind(int port, const std::string &iface, bool nonblock) { return bindTcp(AF_INET6, port, iface, nonblock); }
  bool IPv4bind(int port, const std::string &iface, bool nonblock) { return bindTcp(AF_INET, port, iface, nonblock); }

  /// The next client. Not connected when none waits, after a passing error, or when the thread is stopped.
  Connection accept(bool nonblock = false);

  void setBlocking(bool blocking);
  bool isBlocking() const;
  /// Ends listening for every holder of the socket.
  void close();
  /// Closes this descriptor alone.
  void drop();

  bool connected() const { return listenFd >= 0; }
  int getSocket() const { return listenFd; }
  const Address &getBoundAddr() const { return boundAddr; }
  /// The system's text for the last failure.
  const std::string &getError() const { return lastError; }

private:
  bool bindTcp(int family, int port, const std::string &iface, bool nonblock);
  bool startListening(int family);
  void noteError();
  void handleAcceptError();

  std::string lastError;
  int listenFd = -1;
  Address boundAddr;
};

} // namespace Socket
