/*
 * Gives tests ports that do not collide, blocking sockets to reach servers on them, and a network
 * namespace of their own. freePort pairs a probe of the port with a reservation held until the
 * process ends. connectTo goes through connectBetween, whose receive timeout receiveUntil reports
 * as silence, and waitForPort retries connectTo. A failed bind or connect gives an empty
 * descriptor, while a malformed address throws.
 */
#include "support/network.h"

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <net/if.h>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <sys/un.h>

namespace Testing {

namespace {

sockaddr_in addressOf(uint32_t host, uint16_t port) {
  return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(host)}};
}

template <typename Address>
Util::UniqueFd boundSocket(int family, int type, const Address &address) {
  Util::UniqueFd socket(::socket(family, type | SOCK_CLOEXEC, 0));
  if (::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address)) socket.reset();
  return socket;
}

/// An abstract socket named after the port: a lock between test processes that ends with its holder.
Util::UniqueFd reserve(uint16_t port) {
  sockaddr_un name{.sun_family = AF_UNIX};
  // The leading zero byte makes the name abstract, without a file. Trailing zeros count in such
  // names, so holders collide only because boundSocket passes the same full structure size each
  // time.
  std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "lumora-test-port-%u", port);
  return boundSocket(AF_UNIX, SOCK_DGRAM, name);
}

void unshareNetwork() {
  if (::unshare(CLONE_NEWNET) == 0) return;
  // Read before the user namespace changes: inside the new one, ids show as the overflow id until
  // the maps are written.
  const std::string user = std::to_string(::getuid()), group = std::to_string(::getgid());
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET))
    throw std::runtime_error(std::string("cannot make a network namespace: ") + std::strerror(errno));
  // An unprivileged process may write its group map only once setgroups is denied. For user 1000
  // the next line writes "0 1000 1": root inside is 1000 outside, for one id.
  writeFile("/proc/self/setgroups", "deny");
  writeFile("/proc/self/uid_map", "0 " + user + " 1");
  writeFile("/proc/self/gid_map", "0 " + group + " 1");
}

} // namespace

uint16_t freePort() {
  static std::mutex mutex;
  static std::vector<Util::UniqueFd> reservations;
  const std::lock_guard lock(mutex);
  std::random_device random;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Below the range from which outgoing connections take theirs, and even, so that RTCP can have the next one.
    const uint16_t port = 12000 + random() % 10000 * 2;
    // The remainder comes before the doubling, so ports run from 12000 to 31998: a draw of 25007
    // leaves 5007 and gives 22014.
    const sockaddr_in address = addressOf(INADDR_ANY, port);
    Util::UniqueFd reservation = reserve(port);
    // Both probes are temporaries that close with this condition, leaving the port free for the
    // server; from then on the reservation alone keeps other tests off it.
    if (!reservation || !boundSocket(AF_INET, SOCK_STREAM, address) || !boundSocket(AF_INET, SOCK_DGRAM, address))
      continue;
    reservations.push_back(std::move(reservation));
    return port;
  }
  throw std::runtime_error("no free port");
}

std::string loopbackUrl(uint16_t port, std::string_view path, std::string_view scheme) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + std::string(path);
}

Util::UniqueFd connectTo(uint16_t port) { return connectBetween("", "127.0.0.1", port); }

Util::UniqueFd connectBetween(const std::string &from, const std::string &to, uint16_t port) {
  // IPv6 where the peer is an IPv6 address.
  const int family = to.find(':') == std::string::npos ? AF_INET : AF_INET6;
  const auto address = [family](const std::string &text, uint16_t number) {
    sockaddr_storage parsed{};
    auto &v4 = reinterpret_cast<sockaddr_in &>(parsed);
    auto &v6 = reinterpret_cast<sockaddr_in6 &>(parsed);
    if (family == AF_INET) v4 = addressOf(INADDR_ANY, number);
    // A link-local address names its link after a "%".
    const size_t scope = text.find('%');
    // In "fe80::1%lan0" the "%" is at 7: "lan0" becomes the interface index, and inet_pton below
    // gets only "fe80::1", as it takes no link name.
    if (family == AF_INET6)
      v6 = {.sin6_family = AF_INET6,
            .sin6_port = htons(number),
            .sin6_scope_id = scope == std::string::npos ? 0 : ::if_nametoindex(text.substr(scope + 1).c_str())};
    if (!text.empty() &&
        ::inet_pton(family, text.substr(0, scope).c_str(),
                    family == AF_INET ? static_cast<void *>(&v4.sin_addr) : static_cast<void *>(&v6.sin6_addr)) != 1)
      throw std::runtime_error("not an address of the peer's family: " + text);
    return parsed;
  };
  const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  Util::UniqueFd socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!from.empty()) {
    // The port is chosen at connect, for this peer alone: a crowd from many addresses would otherwise hold thousands
    // of ports that the servers of other tests bind to.
    const int yes = 1;
    ::setsockopt(socket.get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    const sockaddr_storage source = address(from, 0);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr *>(&source), size)) socket.reset();
  }
  const timeval limit{.tv_sec = kPatience.count()};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const sockaddr_storage destination = address(to, port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&destination), size)) socket.reset();
  return socket;
}

void waitForPort(uint16_t port, Process &server) {
  // A dead server ends the wait early, and is checked for again because another process might have
  // answered.
  if (!waitUntil([&] { return !server.running() || connectTo(port); }) || !server.running())
    throw std::runtime_error("nothing listens on port " + std::to_string(port) + ": " + server.errors());
}

bool sendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error, where SIGPIPE would end the test process.
    // After a short send the loop goes on with the rest.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno != EINTR) return false;
    if (sent > 0) bytes.remove_prefix(sent);
  }
  return true;
}

std::string receiveUntil(int socket, std::string_view marker) {
  std::string received;
  char block[65536];
  // Searches everything so far, as a marker can be split between two reads. Bytes behind the
  // marker are returned too, and a peer that closes early yields text without it.
  while (marker.empty() || received.find(marker) == std::string::npos) {
    const ssize_t count = ::recv(socket, block, sizeof block, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN)
      throw std::runtime_error("the peer fell silent after: " + received.substr(0, 500));
    if (count <= 0) break;
    received.append(block, count);
  }
  return received;
}

Certificate makeCertificate(const TempDir &folder, const std::string &name) {
  const Certificate files{folder / (name + ".crt"), folder / (name + ".key")};
  outputOf({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
            "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", files.key,
            "-out", files.certificate});
  return files;
}

void enterPrivateNetwork() {
  unshareNetwork();
  // A new namespace starts with loopback down. lan0 has a carrier only while its peer lan1 is up,
  // and the default route sends other destinations, multicast included, into that pair.
  const std::string commands = std::string("link set lo up\n"
                                           "link add lan0 type veth peer name lan1\n"
                                           "link set lan0 up\n"
                                           "link set lan1 up\n"
                                           "address add ") +
                               kPrivateAddress + "/24 dev lan0\nroute add default dev lan0\n";
  outputOf({"ip", "-batch", "-"}, {.input = commands});
}

} // namespace Testing
