/*
 * Opens connections from many local addresses and sets up the private network that they need.
 * Addresses are computed from an index, 250 to a block, so that the last number stays between 1
 * and 250. The ip tool takes all commands of a call as one batch on its input.
 */
#include "support/crowds.h"

#include <cerrno>
#include <cstring>

namespace Testing {

Util::UniqueFd crowdMember(uint16_t port, size_t index) {
  const size_t address = index / 4;
  return connectBetween("127.1." + std::to_string(address / 250) + "." + std::to_string(address % 250 + 1), "127.0.0.1",
                        port);
}

Util::UniqueFd joinCrowd(const std::function<Util::UniqueFd()> &open, Process &server, std::string &why) {
  Util::UniqueFd member;
  // The wait also ends early, with success, when the server has died, so the member itself must be
  // checked too.
  if (!waitUntil([&] {
        errno = 0;
        if ((member = open())) return true;
        why = std::strerror(errno);
        return !server.running();
      }) ||
      !member)
    why += server.running() ? ", the server runs" : ", the server has ended: " + server.errors();
  return member;
}

std::string statusSocketOf(const std::string &name) {
  return "GET /json_" + name +
         ".js HTTP/1.1\r\nHost: lumora\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

void enterLan(size_t first, size_t count) {
  // This must come first, or the commands below would change the machine's own network.
  enterPrivateNetwork();
  std::string commands = "link set lo mtu 1500\n";
  for (size_t host = first; host < first + count; ++host)
    commands += "address add 192.0.2." + std::to_string(host) + "/24 dev lan0\n";
  outputOf({"ip", "-batch", "-"}, {.input = commands});
}

std::string lanHost(size_t host) { return "192.0.2." + std::to_string(host); }

bool stillOpen(const Util::UniqueFd &socket) {
  char scrap[16 << 10];
  // Discards all that has arrived: running dry means open, while an end of stream or another error
  // means closed.
  for (ssize_t got; (got = ::recv(socket.get(), scrap, sizeof scrap, MSG_DONTWAIT)) != 0;)
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
  return false;
}

std::vector<std::string> spreadAddresses(const std::string &prefix, size_t count) {
  std::vector<std::string> addresses;
  std::string commands;
  for (size_t i = 0; i < count; ++i) {
    // No dot is added after the prefix, so it must bring its own: "10.1." gives 10.1.0.1.
    addresses.push_back(prefix + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    commands += "address add " + addresses.back() + "/16 dev lan0\n";
  }
  outputOf({"ip", "-batch", "-"}, {.input = commands});
  return addresses;
}

} // namespace Testing
