// The event loop that all handles share: one thread, started on first use and never stopped.
// Callbacks run on that thread, one at a time, and must not block. Each object is used by one thread at a time.
#pragma once

#include "base/unique_fd.h"
#include "util/timeouts.h"

#include <functional>
#include <memory>

namespace Cloud::Runtime {

using Callback = std::function<void()>;

void post(Callback callback);
/// Returns once the callback has run. Not for the runtime's own thread.
void runAndWait(const Callback &callback);

class Timer {
public:
  Timer();
  ~Timer();

  /// Replaces what was set before.
  void start(Clock::duration delay, Callback callback);
  /// The callback will not begin after this, nor after the timer's destruction.
  void cancel();

private:
  struct State;
  std::shared_ptr<State> state_;
};

/// A socket that the loop watches.
class Socket {
public:
  /// Throws std::system_error when the loop cannot watch it.
  explicit Socket(Util::UniqueFd socket);
  ~Socket();

  /// -1 once closed.
  int fd() const;
  /// Calls back once, unless the socket is closed first. The caller has read until there was nothing left.
  void whenReadable(Callback callback);
  void close();

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace Cloud::Runtime
