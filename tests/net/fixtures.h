// What the tests of connections and of the HTTP client have in common.
#pragma once

#include "base/data_callback.h"
#include "base/threads.h"
#include "net/socket.h"
#include "support/log.h"
#include "support/network.h"

#include <gmock/gmock.h>

namespace Testing {

constexpr int kAnyPort = 0;

/// A connection, and the bare socket at its other end.
struct SocketPair {
  SocketPair() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)) throw std::runtime_error("no socket pair");
    connection.open(ends[0]);
    peer.reset(ends[1]);
  }
  /// Closes the connection, and gives all that it sent.
  std::string sent() {
    connection.close();
    return receiveUntil(peer.get());
  }

  Socket::Connection connection;
  Util::UniqueFd peer;
};

struct Collector : Util::DataCallback {
  void dataCallback(const char *data, size_t length) override { bytes.append(data, length); }
  size_t getDataCallbackPos() const override { return bytes.size(); }
  std::string bytes;
};

/// Whether `action`, on a connector thread that is told to stop once `underWay` holds, comes to an end.
inline bool endsOnStop(std::function<void()> action, const std::function<bool()> &underWay) {
  const int pid = Util::startThread(std::move(action));
  return waitUntil(underWay) && Util::stopThread(pid) && Util::waitForThread(pid, 20000);
}

} // namespace Testing
