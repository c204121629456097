// Wakes a thread that sleeps in poll, from another thread or a signal handler.
#pragma once

#include "base/platform.h"
#include "common/context.h"

namespace Renda {

class Waker {
public:
  Waker();

  void wake() const { wakeUp_.raise(); }
  /// Forgets the wake-ups so far.
  void clear() const;
  /// Readable from `wake` until `clear`.
  int fd() const { return wakeUp_.descriptor(); }

  enum class Reason { Woken, Readable, TimedOut };
  /// Sleeps until woken, until `other` can be read, or until the deadline.
  Reason wait(Clock::time_point deadline = Clock::time_point::max(), int other = -1) const;

private:
  Platform::WakeUp wakeUp_;
};

/// Rounded up, and within what poll and its like accept.
int millisecondsUntil(Clock::time_point deadline);

} // namespace Renda
