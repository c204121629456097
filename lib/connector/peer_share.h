// How many connections each address on the network holds, so that no one host can take the descriptor table.
//
// A reader that takes nothing waits in the room for waiting connections only after a while, so that room alone
// cannot hold back a host that asks for segments faster than that and then reads them slowly or not at all.
// Loopback is left out: that is where the player itself connects.
//
// Each address is a host of its own, IPv6 as IPv4: on a home LAN every device of one /64, and every link-local client
// in fe80::/64, has an address of its own, and a neighbour's crowd must not take another device's share. An IPv6 host
// that spreads a crowd over the addresses of its /64 is one with a crowd spread thin, which the waiting room holds to
// its bound as it does one over many IPv4 hosts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Util {

/// A browser opens at most six connections to one server, and a TV or a player fewer: this leaves room for ten clients
/// behind one address, while a host that opens connections without end takes a sixteenth of a table of 1,024.
constexpr size_t kDefaultPeerLimit = 64;

/// One connection of an address, counted for as long as the object lives.
class PeerShare {
public:
  /// `peer` is the address in binary form; a `limit` of 0 has none. When that address holds its limit already,
  /// the one of its connections that waits and would be the first to go is ended to make room; when none waits, this
  /// connection is not admitted.
  PeerShare(std::string peer, size_t limit);
  ~PeerShare();
  PeerShare(const PeerShare &) = delete;
  PeerShare &operator=(const PeerShare &) = delete;

  bool admitted() const { return admitted_; }

private:
  std::string peer;
  bool counted = false;
  bool admitted_ = true;
};

} // namespace Util
