// A wake-up that cannot be missed: a counter that one thread raises and others wait on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace IPC {

/// A timed wait gives false once its time has run out or its thread is stopped.
class Event {
public:
  /// How often it was raised. Read this before looking at what the event stands for.
  uint64_t count() const { return raised.load(); }
  void raise();

  /// Waits until the count is no longer `seenCount`.
  bool waitBeyond(uint64_t seenCount, uint64_t timeoutMs);
  /// The same without a limit, for a lock that its holder gives up in a moment.
  void waitBeyondDespiteStop(uint64_t seenCount);
  /// Tests `condition`, with no lock held, now and after each raise, and at least every `recheckMs`.
  bool waitFor(uint64_t timeoutMs, const std::function<bool()> &condition, uint64_t recheckMs = UINT64_MAX);

private:
  std::atomic<uint64_t> raised = 0;
  std::mutex mutex;
  std::condition_variable_any wakeUp;
};

} // namespace IPC
