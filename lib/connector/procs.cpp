// Signals for connector threads, and the lives of child programs from their start to their reaping.
#include "connector/procs.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/threads.h"
#include "base/util.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace Util {

std::atomic<bool> Procs::handler_set{false};
std::atomic<int> Procs::kill_timeout{10};

namespace {

struct Processes {
  std::mutex plistMutex;
  std::condition_variable_any childEnded;
  std::set<int> plist;
  /// Not reaped yet, so that a signal to one of these cannot reach a stranger who got its pid.
  std::set<int> children;
  std::set<int> socketList;
};

/// Runs `action` on the lists, under their lock.
auto withProcesses(const auto &action) {
  Processes &all = immortal<Processes>();
  const std::lock_guard lock(all.plistMutex);
  return action(all);
}

/// Runs until the child has ended, stop or no stop; that is why it is no connector thread.
void reapWhenEnded(int pid) {
  nameThread("grim_reaper");
  Procs::blockSignals();
  VESK_LOG(VeryHigh, "Grim reaper start");
  siginfo_t info;
  while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  Procs::reap();
  VESK_LOG(VeryHigh, "Grim reaper stop");
}

void signalEither(int pid, int sig) {
  if (!Procs::signalChild(pid, sig)) Procs::signal(pid, sig);
}

std::set<int> listed() {
  return withProcesses([](Processes &all) { return all.plist; });
}

/// Waits until everything on the list has ended, and returns what has not.
std::set<int> survivorsAt(uint64_t deadline) {
  const auto leftMs = [deadline] { return std::max<int64_t>(static_cast<int64_t>(deadline - bootMS()), 0); };
  for (const int pid : listed()) {
    if (Procs::childAlive(pid) ? Procs::waitForChild(pid, leftMs()) : waitForThread(pid, leftMs())) Procs::forget(pid);
  }
  return listed();
}

void setSignalMask(std::initializer_list<int> signals) {
  sigset_t mask;
  sigemptyset(&mask);
  for (const int sig : signals) sigaddset(&mask, sig);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

} // namespace

int Procs::signal(int pid, int sig) {
  if (sig == 0) return threadAlive(pid) ? 0 : -1;
  // As with a process that ignores the signal, a thread between runs that drops the stop was still there to get it.
  if (sig == SIGINT || sig == SIGTERM) return stopThread(pid) || threadAlive(pid) ? 0 : -1;
  return 0;
}

int Procs::Stop(int pid) { return signal(pid, SIGTERM); }
int Procs::Murder(int pid) { return signal(pid, SIGKILL); }
int Procs::hangup(int pid) { return signal(pid, SIGHUP); }

int Procs::wait(int, int *, int) {
  errno = ECHILD;
  return -1;
}

void Procs::adopt(int pid) {
  withProcesses([pid](Processes &all) {
    all.children.insert(pid);
    all.plist.insert(pid);
  });
  try {
    std::thread(reapWhenEnded, pid).detach();
  } catch (const std::exception &error) {
    // The child is then reaped along with the next one that ends.
    VESK_LOG(Fail, "Could not start a thread: %s", error.what());
  }
}

void Procs::reap() {
  withProcesses([](Processes &all) {
    std::erase_if(all.children, [&](int pid) {
      // A failure means that the host has reaped it.
      const bool ended = waitpid(pid, nullptr, WNOHANG) != 0;
      if (ended) all.plist.erase(pid);
      return ended;
    });
    all.childEnded.notify_all();
  });
}

bool Procs::childAlive(int pid) { return signalChild(pid, 0); }

bool Procs::signalChild(int pid, int sig) {
  return withProcesses([=](Processes &all) { return all.children.contains(pid) && kill(pid, sig) == 0; });
}

bool Procs::waitForChild(int pid, int64_t timeoutMs, std::stop_token stop) {
  Processes &all = immortal<Processes>();
  std::unique_lock lock(all.plistMutex);
  return all.childEnded.wait_for(lock, std::move(stop), std::chrono::milliseconds(timeoutMs),
                                 [&] { return !all.children.contains(pid); });
}

void Procs::remember(int pid) {
  withProcesses([pid](Processes &all) { all.plist.insert(pid); });
}

void Procs::forget(int pid) {
  withProcesses([pid](Processes &all) { all.plist.erase(pid); });
}

int Procs::Count() { return static_cast<int>(listed().size()); }

void Procs::StopAll() {
  for (const int pid : listed()) signalEither(pid, SIGTERM);
}

void Procs::addListener(int fd) {
  withProcesses([fd](Processes &all) { all.socketList.insert(fd); });
}

void Procs::removeListener(int fd) {
  withProcesses([fd](Processes &all) { all.socketList.erase(fd); });
}

std::vector<int> Procs::listeners() {
  return withProcesses([](Processes &all) { return std::vector(all.socketList.begin(), all.socketList.end()); });
}

void Procs::blockSignals() { setSignalMask({SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGCONT, SIGUSR1, SIGUSR2}); }

void Procs::unblockSignals() { setSignalMask({}); }

void Procs::exit_handler() {
  constexpr uint64_t kGraceMs = 500;
  if (!handler_set) return;
  const uint64_t killAt = bootMS() + kill_timeout * 1000ull;
  std::set<int> left = survivorsAt(bootMS() + kGraceMs);
  if (left.empty()) return;

  VESK_LOG(Info, "Waiting up to %d seconds for %zu processes...", kill_timeout.load(), left.size());
  for (; !left.empty() && bootMS() < killAt; left = survivorsAt(std::min(bootMS() + 1000, killAt))) {
    for (const int pid : left) {
      VESK_LOG(Info, "SIGINT %d", pid);
      signalEither(pid, SIGINT);
    }
  }
  if (left.empty()) return;

  VESK_LOG(Error, "Sending SIGKILL to remaining %zu children", left.size());
  for (const int pid : left) {
    VESK_LOG(Info, "SIGKILL %d", pid);
    signalEither(pid, SIGKILL);
  }
  VESK_LOG(Info, "Last chance for %zu children to terminate.", left.size());
  left = survivorsAt(bootMS() + kGraceMs);
  if (!left.empty()) VESK_LOG(Fail, "Giving up with %zu processes still running", left.size());
}

} // namespace Util
