// Connectors are threads. This gives each what a process would have had: an id, and a way to be told to stop.
//
// Stopping is cooperative. It clears the thread's keep-running flag and ends the waits below. A thread of the host
// that never activated itself is not a connector, and its waits are left alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <span>
#include <stop_token>

namespace Util {

/// The base of `Util::Config`, through which connectors name the flag.
struct ThreadActivity {
  /// The calling thread's keep-running flag: set by `activateThread`, cleared by a stop.
  static thread_local std::atomic<bool> is_active;
};

/// The calling thread's virtual pid, given on first use and never reused.
int getPid();

/// Makes the calling thread a connector and sets its flag, unless a stop was already aimed at it.
void activateThread();
/// Says that the calling thread has wound up after a stop. It stays stopped, but can be activated for a new run.
void acknowledgeStop();
/// Says that the calling thread's run has ended. A stop aimed at that run is spent, and until the thread is activated
/// again a stop finds no run to end, so its waits are left alone as a host's are.
void endRun();

bool threadAlive(int pid);
/// Whether the stop reaches a run: the one under way, or the one that is starting on a thread that has never run (one
/// from `startThread`, or a host's thread before its first activation). False when no thread has that pid, and for a
/// thread between runs, from `endRun` to its next activation: that stop is dropped, and the flag and the waits are
/// left to the host. Only the thread's own stop reaches the run it is about to start.
bool stopThread(int pid);
/// `stopThread` for every thread, the caller's own only when it is a connector.
void stopAllThreads();

/// Runs `body` on a detached, activated thread that can be stopped from this moment on.
/// Returns its pid, or 0 after a log line when no thread could be started.
int startThread(std::function<void()> body);

/// Waits until that thread has ended; false when the time ran out. A stop does not end this wait.
bool waitForThread(int pid, int64_t timeoutMs);
/// The same for every other activated thread.
bool waitForAllThreads(int64_t timeoutMs);

/// Signalled once the calling thread is both activated and stopped; for `std::condition_variable_any`.
std::stop_token stopToken();
bool stopRequested();

/// `poll` that goes on after EINTR, and gives -1 with ECANCELED when the thread is stopped and no descriptor is
/// ready. A negative time-out waits without limit.
int pollUnlessStopped(std::span<pollfd> descriptors, int64_t timeoutMs);

/// False when the thread was stopped before the time had passed.
bool sleepUnlessStopped(int64_t ms);

} // namespace Util
