// Passes chunks to a thread of its own, so that the next one is read while the previous one is sent.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Cloud {

class Relay {
public:
  /// `sink` runs on the relay's thread and must not throw. Throws std::system_error when no thread can be started.
  explicit Relay(std::function<void(std::string_view)> sink);
  /// Waits until the sink has had every chunk.
  ~Relay();

  /// Copies a non-empty chunk; waits while another is still waiting for the sink.
  void pass(std::string_view chunk);

private:
  void run();

  const std::function<void(std::string_view)> sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string waiting_;
  bool closed_ = false;
  std::jthread thread_;
};

} // namespace Cloud
