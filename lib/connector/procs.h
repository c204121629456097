// The server's process vocabulary: "signals" for connector threads, and real child programs.
//
// Virtual pids and the pids of children are numbers from different counters, so each kind has its own operations.
// Children are reaped as they end, without SIGCHLD and without touching those of the host.
#pragma once

#include "base/environment.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <stop_token>
#include <string>
#include <vector>

namespace Util {

/// A null-terminated vector that points into `args`.
std::vector<char *> argumentVector(const std::deque<std::string> &args);
/// The same, to be released with `free`. Null when memory runs out.
char **dequeToArgv(const std::deque<std::string> &args);

class Procs {
public:
  Procs() = delete;

  /// For a virtual pid: 0 tests whether it lives and 2 and 15 stop it, giving -1 for an unknown pid. Any other
  /// signal does nothing and gives 0.
  static int signal(int pid, int sig);
  static bool isRunning(int pid) { return signal(pid, 0) == 0; }
  static bool isActive(int pid) { return isRunning(pid); }
  static int Stop(int pid);
  static int Murder(int pid);
  static int hangup(int pid);
  /// Always -1 with ECHILD: ended children are reaped already.
  static int wait(int pid, int *status, int options);
  /// Whether `pid` is a live child or a live connector.
  static bool childRunning(int pid) { return childAlive(pid) || isRunning(pid); }

  /// Starts a program from the search path and returns its pid, or 0 with `errno` set. For each standard stream,
  /// null means /dev/null, a pointer to -1 receives our end of a new pipe, and a pointer to any other descriptor
  /// gives the child that one. `extraVariables` go into the child's environment alone.
  static int StartPiped(const char *const *argv, int *fdIn, int *fdOut, int *fdErr,
                        const Environment &extraVariables = {});
  static int StartPiped(const std::deque<std::string> &args, int *fdIn, int *fdOut, int *fdErr,
                        const Environment &extraVariables = {});
  /// With our own three standard streams.
  static int StartPiped(const char *const *argv);

  /// What a program prints within `maxWaitMs`; after that it is killed.
  static std::string getOutputOf(const char *const *argv, uint64_t maxWaitMs);
  static std::string getOutputOf(const std::deque<std::string> &args, uint64_t maxWaitMs);
  /// What a program prints until it has been silent for `maxWaitMs` in all, or has exceeded `maxValBytes`.
  static std::string getLimitedOutputOf(const char *const *argv, uint64_t maxWaitMs, uint32_t maxValBytes);
  static std::string getLimitedOutputOf(const std::deque<std::string> &args, uint64_t maxWaitMs, uint32_t maxValBytes);

  /// These three know only the children started here.
  static bool childAlive(int pid);
  static bool signalChild(int pid, int sig);
  /// False when it still runs at the limit, or when `stop` ended the wait.
  static bool waitForChild(int pid, int64_t timeoutMs, std::stop_token stop = {});
  /// Collects ended children now.
  static void reap();

  /// The list that `StopAll` asks to end. A child is on it from its start until it ends or is forgotten.
  static void remember(int pid);
  static void forget(int pid);
  static int Count();
  static void StopAll();

  /// Listening sockets, which every child closes.
  static void addListener(int fd);
  static void removeListener(int fd);

  /// Makes the calling thread's signal mask that of a helper thread, or empty.
  static void blockSignals();
  static void unblockSignals();

  /// Arms `exit_handler`. The server leaves it off: how the process ends is up to the host.
  static std::atomic<bool> handler_set;
  /// The seconds that `exit_handler` grants before it kills.
  static std::atomic<int> kill_timeout;
  /// Waits for what is on the list, then interrupts it, then kills it.
  static void exit_handler();
  /// Reaping needs no signal handler and no shared thread, so there is nothing to install or to pause around a fork.
  static void setHandler() {}
  static void fork_prepare() {}
  static void fork_complete() {}

private:
  static std::vector<int> listeners();
  /// Takes on a new child, to be reaped when it ends.
  static void adopt(int pid);
};

} // namespace Util
