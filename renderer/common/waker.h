// Wakes a thread that sleeps in poll, from another thread or a signal handler.
#pragma once

#include "base/unique_fd.h"
#include "common/context.h"

namespace Renda {

class Waker {
public:
  Waker();

  void wake() const;
  /// Forgets the wake-ups so far.
  void clear() const;
  /// Readable from `wake` until `clear`.
  int fd() const { return readEnd_.get(); }

  enum class Reason { Woken, Readable, TimedOut };
  /// Sleeps until woken, until `other` can be read, or until the deadline.
  Reason wait(Clock::time_point deadline = Clock::time_point::max(), int other = -1) const;

private:
  Util::UniqueFd readEnd_;
  Util::UniqueFd writeEnd_;
};

/// Rounded up, and within what poll and its like accept.
int millisecondsUntil(Clock::time_point deadline);

} // namespace Renda
