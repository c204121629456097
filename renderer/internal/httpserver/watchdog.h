// Holds the server's connections to their time limits. libmicrohttpd only limits silence, which a peer that trickles
// bytes never reaches; these limits count from the start of each phase.
#pragma once

#include "common/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace Renda::httpserver {

struct Limits {
  Clock::duration readHeader = std::chrono::seconds(5);
  /// For the whole request, headers included.
  Clock::duration read = std::chrono::seconds(10);
  Clock::duration write = std::chrono::seconds(15);
  Clock::duration idle = std::chrono::seconds(60);
  /// One more costs the peer that has kept the server waiting longest its connection, so no crowd locks others out.
  size_t connections = 256;
  size_t bodyBytes = 0;
};

class Watchdog {
public:
  enum class Phase { Connected, Headers, Body, Handling, Writing, Idle };

  explicit Watchdog(const Limits &limits);

  /// The socket is borrowed until `remove`.
  void add(int socket);
  void enter(int socket, Phase phase);
  void remove(int socket);
  /// Cuts each connection as soon as it is between requests; false when some are still busy at the deadline.
  bool drain(Clock::time_point deadline);

private:
  struct Connection {
    Phase phase = Phase::Connected;
    /// What the phase's limit counts from.
    Clock::time_point since = Clock::now();
    bool cut = false;
  };

  Clock::time_point deadlineOf(const Connection &connection) const;
  void cut(int socket);
  void makeRoom();
  void watch(std::stop_token stop);

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable_any earlierDeadline_;
  std::condition_variable removed_;
  std::map<int, Connection> connections_;
  Clock::time_point nextCheck_ = Clock::time_point::max();
  bool draining_ = false;
  std::jthread thread_;
};

} // namespace Renda::httpserver
