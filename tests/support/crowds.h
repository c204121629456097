// Crowds of clients on a private network of the test's own, which the server must outlast.
#pragma once

#include "support/network.h"
#include "support/wait.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace Testing {

/// One of a few connections from each of many loopback addresses, so that no share of one address holds them back.
Util::UniqueFd crowdMember(uint16_t port, size_t index);
/// A member of a crowd, which `open` connects. On a busy machine the kernel may refuse a connect while the server's
/// backlog is full, or time it out, and the member tries again within the test's patience, as a crowd does; empty once
/// that has run out, with why the last try failed, and whether the server still runs, in `why`.
Util::UniqueFd joinCrowd(const std::function<Util::UniqueFd()> &open, Process &server, std::string &why);

/// The handshake of the status socket that the page of stream `name` opens.
std::string statusSocketOf(const std::string &name);

/// Moves this process into a network of its own, with `count` addresses on the LAN from 192.0.2.`first` on, each a
/// host of its own. Between them traffic goes over loopback, whose MTU of 64 KiB would let stopped readers hold far
/// more of the kernel's memory than over an Ethernet.
void enterLan(size_t first, size_t count);
/// The address 192.0.2.`host` of that LAN.
std::string lanHost(size_t host);
/// What the server sent since, without waiting; false once it has closed the connection.
bool stillOpen(const Util::UniqueFd &socket);

/// `count` addresses on the LAN from `prefix`.0.1 on, 250 to each /24, one for each member of a crowd spread thin.
std::vector<std::string> spreadAddresses(const std::string &prefix, size_t count);

/// A crowd that opens each of its connections again as soon as the server ends it, for as long as the object lives.
class ReopeningCrowd {
public:
  /// `each` connections from each of `hosts` to `to`; each sends `opening`, and waits for the answer's head when that
  /// is a whole head.
  ReopeningCrowd(const std::vector<std::string> &hosts, size_t each, std::string to, uint16_t port, std::string opening)
      : to(std::move(to)), port(port), opening(std::move(opening)) {
    for (const std::string &host : hosts)
      for (size_t i = 0; i < each; ++i) members.push_back({host, open(host)});
    thread = std::jthread([this](const std::stop_token &stop) {
      std::vector<pollfd> polled(members.size());
      while (!stop.stop_requested()) {
        for (size_t i = 0; i < members.size(); ++i) polled[i] = {members[i].socket.get(), POLLIN, 0};
        ::poll(polled.data(), polled.size(), 50);
        for (size_t i = 0; i < members.size() && !stop.stop_requested(); ++i) {
          Member &member = members[i];
          if (member.socket && (!polled[i].revents || stillOpen(member.socket))) continue;
          member.socket = open(member.host);
          ++reopened;
        }
      }
    });
  }

  std::atomic<size_t> reopened = 0;

private:
  struct Member {
    std::string host;
    Util::UniqueFd socket;
  };

  Util::UniqueFd open(const std::string &host) const {
    Util::UniqueFd socket = connectBetween(host, to, port);
    if (socket && !opening.empty() && sendAll(socket.get(), opening) && opening.ends_with("\r\n\r\n"))
      receiveUntil(socket.get(), "\r\n\r\n");
    return socket;
  }

  const std::string to;
  const uint16_t port;
  const std::string opening;
  std::vector<Member> members;
  std::jthread thread;
};

/// Readers that ask for a segment, read nothing of it, and connect again `every` to `every + spread` later, for as long
/// as the object lives: soon enough that a server that counts a reader that takes nothing among those that wait only
/// after a few seconds never counts them.
class RestartingReaders {
public:
  RestartingReaders(const std::vector<std::string> &hosts, size_t each, std::string to, uint16_t port,
                    std::string request, std::chrono::milliseconds every, std::chrono::milliseconds spread)
      : to(std::move(to)), port(port), request(std::move(request)) {
    for (size_t i = 0; i < each; ++i)
      for (const std::string &host : hosts) members.push_back({host, {}, {}});
    thread = std::jthread([this, every, spread](const std::stop_token &stop) {
      std::minstd_rand random(7);
      while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < members.size() && !stop.stop_requested(); ++i) {
          Member &member = members[i];
          if (member.socket && now < member.until) continue;
          member.socket = open(member.host);
          member.until = now + every + std::chrono::milliseconds(random() % (spread.count() + 1));
          ++opened;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }

  std::atomic<size_t> opened = 0;

private:
  struct Member {
    std::string host;
    Util::UniqueFd socket;
    std::chrono::steady_clock::time_point until;
  };

  Util::UniqueFd open(const std::string &host) const {
    Util::UniqueFd socket = connectBetween(host, to, port);
    const int small = 4096;
    if (socket && ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small) == 0)
      sendAll(socket.get(), request);
    return socket;
  }

  const std::string to;
  const uint16_t port;
  const std::string request;
  std::vector<Member> members;
  std::jthread thread;
};

} // namespace Testing
