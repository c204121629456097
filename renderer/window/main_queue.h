// Carries work from other threads to the main thread, and wakes it for that.
#pragma once

#include "common/waker.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Renda {

class MainQueue {
public:
  using Work = std::function<void()>;

  /// On the main thread, both run the work at once. Elsewhere they are false when the queue is closed.
  bool post(Work work);
  /// Also false when the queue closes before the work has run.
  bool postAndWait(Work work);

  // For the main thread.

  /// Runs what was posted before the call.
  void runPending();
  /// Woken while work is pending.
  const Waker &waker() const { return waker_; }
  /// Closing drops the pending work.
  void setOpen(bool open);

private:
  enum class Outcome { Pending, Done, Dropped };
  struct Entry {
    Work work;
    /// On the stack of a waiting thread, or null.
    Outcome *outcome;
  };

  bool submit(Work work, bool wait);

  Waker waker_;
  std::mutex mutex_;
  std::condition_variable settled_;
  std::deque<Entry> entries_;
  bool open_ = true;
};

} // namespace Renda
