// Loopback ports, plain sockets, certificates and private networks.
#pragma once

#include "support/process.h"

namespace Testing {

/// A TCP and UDP port that is free, and that no other running test is given.
uint16_t freePort();
/// "http://127.0.0.1:PORT" followed by `path`.
std::string loopbackUrl(uint16_t port, std::string_view path = "", std::string_view scheme = "http");

/// A blocking connection whose reads give up after `kPatience`; empty when refused.
Util::UniqueFd connectTo(uint16_t port);
/// The same from the local address `from` to the address `to`, both IPv4 or both IPv6; a link-local address names its
/// link after a "%", as in "fe80::1%lan0".
Util::UniqueFd connectBetween(const std::string &from, const std::string &to, uint16_t port);
/// Waits until `server` accepts connections on the port.
void waitForPort(uint16_t port, Process &server);
/// False when the peer is gone.
bool sendAll(int socket, std::string_view bytes);
/// What arrives until it contains `marker`, or without one until the peer closes.
std::string receiveUntil(int socket, std::string_view marker = {});

/// PEM files of a self-signed certificate for localhost and 127.0.0.1.
struct Certificate {
  std::string certificate;
  std::string key;
};
Certificate makeCertificate(const TempDir &folder, const std::string &name = "server");

/// The address of the one interface, besides loopback, of a private network.
inline constexpr const char *kPrivateAddress = "192.0.2.1";
/// Moves this process, and what it starts afterwards, into a new network namespace that carries multicast and leads
/// nowhere. Call it before any thread is started.
void enterPrivateNetwork();

} // namespace Testing
