// An HTTP server on loopback that misbehaves exactly as told: cut connections, stalls, ignored ranges.
#pragma once

#include "support/network.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace Testing {

class ScriptedServer {
public:
  struct Reply {
    /// Sent as they are; a reply that is incomplete and keeps the connection is a stall.
    std::string bytes;
    bool close = false;
    /// Zero sends the bytes at once; else they trickle, a KiB each time this has passed.
    std::chrono::milliseconds perKiB{0};
  };
  /// Gets a request's whole text, and the number of requests before it.
  using Script = std::function<Reply(const std::string &request, size_t index)>;

  explicit ScriptedServer(Script script);
  /// Gives these replies in turn, and the last one from then on.
  explicit ScriptedServer(std::vector<Reply> replies);
  ~ScriptedServer();

  uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const { return loopbackUrl(port_, path); }
  std::vector<std::string> requests() const;
  size_t connections() const;

private:
  void acceptClients();
  void serve(int client);

  Script script_;
  uint16_t port_ = 0;
  Util::UniqueFd listener_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<Util::UniqueFd> clients_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

/// A response with a Content-Length; `headers` are whole lines. `announced` may promise more than `body` holds.
std::string httpResponse(std::string_view status, std::string_view body = "", std::string_view headers = "",
                         std::optional<uint64_t> announced = std::nullopt);
/// The value of a header in a message's text; empty when absent.
std::string headerOf(std::string_view message, std::string_view name);

} // namespace Testing
