// What the tests of UDP and DTLS share.
#pragma once

#include "base/timing.h"
#include "net/udp.h"
#include "support/network.h"

namespace Testing {

inline Socket::Address addressOf(const std::string &host, uint16_t port) {
  return Socket::resolve(host, port, AF_UNSPEC, SOCK_DGRAM, 0).addresses.at(0);
}

/// Bound to a port of its own on IPv4 loopback, and answering whoever sent last.
struct LoopbackUdp : Socket::UDPConnection {
  LoopbackUdp() {
    setDestination(address);
    bind(address.port(), "127.0.0.1");
  }
  const Socket::Address address = addressOf("127.0.0.1", freePort());
};

inline void flushPaced(Socket::UDPConnection &udp) {
  while (udp.timeToNextPace() != udp.kNothingQueued) udp.sendPaced(0);
}

/// The next datagram; empty when none comes.
inline std::string nextDatagram(Socket::UDPConnection &udp) {
  return std::string(waitUntil([&] { return udp.Receive(); }) ? udp.data.view() : "");
}

} // namespace Testing
