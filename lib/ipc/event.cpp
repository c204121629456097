/*
 * Counts raises under a mutex and lets waiters sleep until the count differs from one they read
 * earlier. The condition loop reads the count before testing, so a raise in between ends its next
 * sleep at once.
 */
#include "ipc/event.h"

#include "base/threads.h"

#include <algorithm>
#include <chrono>

namespace IPC {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// Longer limits are cut to a century, which the clock can still add to the present.
milliseconds limited(uint64_t ms) { return milliseconds(std::min<uint64_t>(ms, 100ull * 365 * 24 * 3600 * 1000)); }

} // namespace

void Event::raise() {
  {
    // Without the lock, a raise could fall between a waiter's test of the count and its sleep, and
    // the notification would be lost.
    const std::lock_guard lock(mutex);
    ++raised;
  }
  wakeUp.notify_all();
}

bool Event::waitBeyond(uint64_t seenCount, uint64_t timeoutMs) {
  std::unique_lock lock(mutex);
  return wakeUp.wait_for(lock, Util::stopToken(), limited(timeoutMs), [&] { return count() != seenCount; });
}

void Event::waitBeyondDespiteStop(uint64_t seenCount) {
  std::unique_lock lock(mutex);
  wakeUp.wait(lock, [&] { return count() != seenCount; });
}

bool Event::waitFor(uint64_t timeoutMs, const std::function<bool()> &condition, uint64_t recheckMs) {
  const auto deadline = Clock::now() + limited(timeoutMs);
  for (uint64_t seenCount = count(); !condition(); seenCount = count()) {
    // Rounded up, so 0.4 ms left still waits 1 ms instead of counting as expired.
    const int64_t leftMs = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    if (leftMs <= 0 || Util::stopRequested()) return false;
    waitBeyond(seenCount, std::min<uint64_t>(leftMs, recheckMs));
  }
  return true;
}

} // namespace IPC
