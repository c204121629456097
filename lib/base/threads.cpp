#include "base/threads.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/stoppable_sleep.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Util {

thread_local std::atomic<bool> ThreadActivity::is_active{false};

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// How often a thread that got no wake-up descriptor looks for a stop.
constexpr int64_t kStopCheckMs = 50;

struct ThreadState {
  /// Null until the thread is activated.
  std::atomic<bool> *flag = nullptr;
  bool activated = false;
  /// Between the end of a run and the next activation.
  bool idle = false;
  bool stopAimed = false;
  std::stop_source stop;
};

struct Registry {
  std::mutex aliveRegistryMtx;
  std::condition_variable threadEnded;
  std::map<int, ThreadState> aliveRegistry;
  int pidCounter = 0;
};

Registry &registry() { return immortal<Registry>(); }

int enrol(bool activated) {
  Registry &threads = registry();
  const std::lock_guard lock(threads.aliveRegistryMtx);
  threads.aliveRegistry[++threads.pidCounter].activated = activated;
  return threads.pidCounter;
}

void withdraw(int pid) {
  Registry &threads = registry();
  const std::lock_guard lock(threads.aliveRegistryMtx);
  threads.aliveRegistry.erase(pid);
  threads.threadEnded.notify_all();
}

// Plain values, so that they stay readable while the thread's other thread-locals are destroyed.
thread_local int virtualPid = 0;
thread_local bool withdrawn = false;

struct ThreadPidGuard {
  int pid = 0;
  std::stop_token token;
  Platform::WakeUp wakeUp;

  ~ThreadPidGuard() {
    withdrawn = true;
    wakeUp = {};
    withdraw(pid);
  }
};
thread_local ThreadPidGuard pidGuard;

/// `itself`: the thread stops itself, which between runs can only mean the run it is starting.
/// False when the stop found no run to end: the flag and the waits of a thread between runs are its host's.
bool aimStop(ThreadState &thread, bool itself) {
  // The run that this stop could have ended is over, and the next one is not its business.
  if (thread.idle && !itself) return false;
  if (thread.flag) *thread.flag = false;
  thread.stopAimed = true;
  if (thread.activated) thread.stop.request_stop();
  return true;
}

template <typename Predicate>
bool waitForRegistry(int64_t timeoutMs, Predicate done) {
  Registry &threads = registry();
  std::unique_lock lock(threads.aliveRegistryMtx);
  return threads.threadEnded.wait_for(lock, milliseconds(timeoutMs), [&] { return done(threads.aliveRegistry); });
}

/// A descriptor that a stop can make readable; -1 for a thread that cannot be stopped or when none is to be had.
int wakeUpDescriptor(const std::stop_token &token) {
  if (!token.stop_possible()) return -1;
  if (pidGuard.wakeUp.descriptor() < 0) pidGuard.wakeUp.open();
  return pidGuard.wakeUp.descriptor();
}

} // namespace

int getPid() {
  if (!virtualPid) pidGuard.pid = virtualPid = enrol(false);
  return virtualPid;
}

void activateThread() {
  const int pid = getPid();
  if (withdrawn) return;
  Registry &threads = registry();
  const std::lock_guard lock(threads.aliveRegistryMtx);
  ThreadState &self = threads.aliveRegistry.at(pid);
  self.activated = true;
  self.idle = false;
  self.flag = &ThreadActivity::is_active;
  if (pidGuard.token != self.stop.get_token()) {
    pidGuard.token = self.stop.get_token();
    pidGuard.wakeUp = {};
  }
  *self.flag = !self.stopAimed;
  if (self.stopAimed) self.stop.request_stop();
}

void acknowledgeStop() {
  if (!stopRequested()) return;
  Registry &threads = registry();
  const std::lock_guard lock(threads.aliveRegistryMtx);
  ThreadState &self = threads.aliveRegistry.at(virtualPid);
  self.stopAimed = false;
  self.stop = {};
}

void endRun() {
  if (!virtualPid || withdrawn) return;
  Registry &threads = registry();
  const std::lock_guard lock(threads.aliveRegistryMtx);
  ThreadState &self = threads.aliveRegistry.at(virtualPid);
  self.idle = true;
  self.stopAimed = false;
  if (self.stop.stop_requested()) self.stop = {};
  pidGuard.token = {};
}

bool threadAlive(int pid) {
  Registry &threads = registry();
  const std::lock_guard lock(threads.aliveRegistryMtx);
  return threads.aliveRegistry.contains(pid);
}

bool stopThread(int pid) {
  Registry &threads = registry();
  const std::lock_guard lock(threads.aliveRegistryMtx);
  const auto found = threads.aliveRegistry.find(pid);
  return found != threads.aliveRegistry.end() && aimStop(found->second, pid == virtualPid);
}

void stopAllThreads() {
  Registry &threads = registry();
  const std::lock_guard lock(threads.aliveRegistryMtx);
  for (auto &[pid, thread] : threads.aliveRegistry) {
    // A host that stops the server does not mean itself.
    if (pid != virtualPid || thread.activated) aimStop(thread, false);
  }
}

int startThread(std::function<void()> body) {
  const int pid = enrol(true);
  try {
    std::thread([pid, body = std::move(body)]() mutable {
      pidGuard.pid = virtualPid = pid;
      activateThread();
      try {
        std::exchange(body, nullptr)();
      } catch (const std::exception &error) {
        // Running out of memory ends this connector, not the host.
        logExitReason("INTERNAL_ERROR", "%s", error.what());
      }
    }).detach();
    return pid;
  } catch (const std::exception &error) {
    withdraw(pid);
    VESK_LOG(Fail, "Could not start a thread: %s", error.what());
    return 0;
  }
}

bool waitForThread(int pid, int64_t timeoutMs) {
  return waitForRegistry(timeoutMs, [pid](const auto &alive) { return !alive.contains(pid); });
}

bool waitForAllThreads(int64_t timeoutMs) {
  return waitForRegistry(timeoutMs, [](const auto &alive) {
    return std::ranges::none_of(alive,
                                [](const auto &entry) { return entry.first != virtualPid && entry.second.activated; });
  });
}

std::stop_token stopToken() { return virtualPid && !withdrawn ? pidGuard.token : std::stop_token(); }

bool stopRequested() { return virtualPid && !withdrawn && pidGuard.token.stop_requested(); }

int pollUnlessStopped(std::span<pollfd> descriptors, int64_t timeoutMs) {
  const std::stop_token token = stopToken();
  const int wakeUp = timeoutMs ? wakeUpDescriptor(token) : -1;
  const std::stop_callback onStop(token, [target = wakeUp < 0 ? nullptr : &pidGuard.wakeUp] {
    if (target) target->raise();
  });
  std::vector<pollfd> watched(descriptors.size() + 1, {wakeUp, POLLIN, 0});
  std::ranges::copy(descriptors, watched.begin());
  const int64_t longestMs = token.stop_possible() && wakeUp < 0 ? kStopCheckMs : INT32_MAX;

  for (const auto start = Clock::now();;) {
    const int64_t elapsedMs = std::chrono::floor<milliseconds>(Clock::now() - start).count();
    const int64_t leftMs = timeoutMs < 0 ? INT64_MAX : std::max<int64_t>(timeoutMs - elapsedMs, 0);
    const int result = ::poll(watched.data(), watched.size(), static_cast<int>(std::min(leftMs, longestMs)));
    if (result < 0 && errno != EINTR) return -1;
    std::copy_n(watched.begin(), descriptors.size(), descriptors.begin());
    if (const int ready = result - (watched.back().revents != 0); ready > 0) return ready;
    if (token.stop_requested()) {
      errno = ECANCELED;
      return -1;
    }
    if (result == 0 && leftMs <= longestMs) return 0;
  }
}

bool sleepUnlessStopped(int64_t ms) {
  return sleepUntil(std::chrono::steady_clock::now() + milliseconds(ms), stopToken());
}

} // namespace Util
