/*
 * Keeps a map from socket to phase and start time, which the connections' threads update and one
 * watcher thread reads, all under one mutex. Each phase change yields a deadline, and the watcher
 * sleeps until the earliest of them or until an earlier one is announced. A connection past its
 * deadline is only shut down; its entry stays until `remove`, which is also what `drain` waits
 * for.
 */
#include "httpserver/watchdog.h"

#include <sys/socket.h>

namespace Renda::httpserver {

// The thread uses the other members at once, which works because it is declared last: it starts
// after them and is joined before they go.
Watchdog::Watchdog(const Limits &limits) : limits_(limits), thread_([this](std::stop_token stop) { watch(stop); }) {}

void Watchdog::add(int socket) {
  {
    const std::lock_guard lock(mutex_);
    makeRoom();
    connections_[socket] = {};
  }
  // Outside the block above, since `enter` takes the same non-recursive mutex.
  enter(socket, Phase::Connected);
}

void Watchdog::enter(int socket, Phase phase) {
  const std::lock_guard lock(mutex_);
  Connection &connection = connections_[socket];
  // Keeps the clock running from connection to headers and from headers to body. With headers at 0
  // s and a body at 4 s, the 10 s read limit ends at 10 s, not 14.
  const bool sameRequest = phase == Phase::Body || connection.phase == Phase::Connected;
  if (!sameRequest) connection.since = Clock::now();
  connection.phase = phase;
  if (const Clock::time_point deadline = deadlineOf(connection); deadline < nextCheck_) {
    nextCheck_ = deadline;
    earlierDeadline_.notify_one();
  }
}

void Watchdog::remove(int socket) {
  const std::lock_guard lock(mutex_);
  connections_.erase(socket);
  removed_.notify_all();
}

bool Watchdog::drain(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  draining_ = true;
  // The earliest possible time makes the watcher's predicate true, so it applies the draining
  // deadlines at once.
  nextCheck_ = {};
  earlierDeadline_.notify_one();
  return removed_.wait_until(lock, deadline, [&] { return connections_.empty(); });
}

Clock::time_point Watchdog::deadlineOf(const Connection &connection) const {
  const Clock::time_point since = connection.since;
  // A cut connection gets no deadline, so it is not cut again while its thread cleans up.
  switch (connection.cut ? Phase::Handling : connection.phase) {
  case Phase::Connected:
  case Phase::Headers: return draining_ ? since : since + limits_.readHeader;
  case Phase::Body: return since + limits_.read;
  case Phase::Writing: return since + limits_.write;
  case Phase::Idle: return draining_ ? since : since + limits_.idle;
  case Phase::Handling: break;
  }
  return Clock::time_point::max();
}

/// The connection's own thread sees the end of the stream, and cleans up.
void Watchdog::cut(int socket) {
  connections_[socket].cut = true;
  ::shutdown(socket, SHUT_RDWR);
}

// Needs the mutex held. Connections in Handling are counted but not chosen, so when all are
// handling, the newcomer is added beyond the limit.
void Watchdog::makeRoom() {
  size_t open = 0;
  const std::pair<const int, Connection> *oldest = nullptr;
  for (const auto &entry : connections_) {
    const Connection &connection = entry.second;
    if (connection.cut) continue;
    ++open;
    if (connection.phase != Phase::Handling && (!oldest || connection.since < oldest->second.since)) oldest = &entry;
  }
  if (open >= limits_.connections && oldest) cut(oldest->first);
}

void Watchdog::watch(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const Clock::time_point now = Clock::now();
    nextCheck_ = now + std::chrono::hours(1);
    for (const auto &[socket, connection] : connections_) {
      if (deadlineOf(connection) <= now) cut(socket);
      nextCheck_ = std::min(nextCheck_, deadlineOf(connection));
    }
    const Clock::time_point planned = nextCheck_;
    // `enter` and `drain` lower `nextCheck_` under the mutex, so a change made before the wait
    // begins is seen too.
    earlierDeadline_.wait_until(lock, stop, planned, [&] { return nextCheck_ < planned; });
  }
}

} // namespace Renda::httpserver
