// A handler may not lock, allocate or log, so it only writes to a pipe. One thread reads that pipe and acts.
#include "connector/signals.h"

#include "base/log.h"
#include "base/platform.h"
#include "base/util.h"
#include "connector/config.h"
#include "connector/procs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>

namespace Util {
namespace {

/// A request to stop that is repeated more often than this prints a backtrace.
constexpr int kRepeatsBeforeBacktrace = 4;

struct Notice {
  int signal;
  bool sentByProcess;
  pid_t sender;
};

std::atomic<int> noticePipe{-1};

std::mutex serverFdMutex;
int serv_sock_fd = -1;
std::atomic<std::mutex *> mutabort{nullptr};

/// Wakes whoever accepts on the named socket; closing it is left to them.
void shutDownListener() {
  std::unique_lock<std::mutex> aborter;
  if (std::mutex *mutex = mutabort; mutex && !(aborter = std::unique_lock(*mutex, std::try_to_lock))) return;
  const std::lock_guard lock(serverFdMutex);
  if (serv_sock_fd != -1) shutdown(serv_sock_fd, SHUT_RDWR);
}

void actOn(const Notice &notice) {
  static int stopRequests = 0;
  std::string text = formatString("signal %s (%d)", strsignal(notice.signal), notice.signal);
  if (notice.sentByProcess || notice.signal == SIGCHLD) text += formatString(" from process %d", notice.sender);
  if (notice.signal == SIGINT || notice.signal == SIGTERM || notice.signal == SIGHUP) {
    if (stopRequests++ > kRepeatsBeforeBacktrace) show_stackframe();
    logExitReason("CLEAN_SIGNAL", "%s", text.c_str());
    stopAllThreads();
    if (notice.signal != SIGHUP) shutDownListener();
  }
  if (notice.signal == SIGCHLD) Procs::reap();
  VESK_LOG_AT(notice.signal == SIGCHLD ? LogLevel::High : LogLevel::Info, "Received %s", text.c_str());
}

void readNotices(UniqueFd pipe) {
  Procs::blockSignals();
  for (Notice notice;;) {
    const ssize_t count = read(pipe.get(), &notice, sizeof notice);
    if (count == sizeof notice)
      actOn(notice);
    else if (count >= 0 || errno != EINTR)
      return;
  }
}

/// Whether there is a thread to act on signals. It lives as long as the process.
bool signalsHaveReader() {
  static const bool started = [] {
    try {
      auto pipe = Platform::makePipe();
      if (!pipe) throw std::system_error(errno, std::generic_category());
      fcntl(pipe->writeEnd.get(), F_SETFL, O_NONBLOCK);
      std::thread(readNotices, std::move(pipe->readEnd)).detach();
      noticePipe = pipe->writeEnd.release();
    } catch (const std::exception &error) {
      VESK_LOG(Fail, "Could not set up signal handling: %s", error.what());
    }
    return noticePipe != -1;
  }();
  return started;
}

void handle(int signal) {
  struct sigaction action {};
  action.sa_sigaction = Config::signal_handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(signal, &action, nullptr);
}

} // namespace

void installSignalHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    handle(SIGPIPE);
    if (!signalsHaveReader()) return;
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) handle(signal);
  });
}

void withdrawServerFD(int fd) {
  const std::lock_guard lock(serverFdMutex);
  if (serv_sock_fd == fd) serv_sock_fd = -1;
}

void Config::signal_handler(int signal, siginfo_t *info, void *) {
  if (signal == SIGPIPE || signal == SIGFPE) return;
  const int savedErrno = errno;
  const Notice notice{signal, info && Platform::sentByProcess(*info), info ? info->si_pid : 0};
  [[maybe_unused]] const ssize_t written = write(noticePipe, &notice, sizeof notice);
  errno = savedErrno;
}

void Config::installDefaultChildSignalHandler() {
  if (signalsHaveReader()) handle(SIGCHLD);
}

void Config::setServerFD(int fd) {
  const std::lock_guard lock(serverFdMutex);
  serv_sock_fd = fd;
}

void Config::setMutexAborter(void *mutex) { mutabort = static_cast<std::mutex *>(mutex); }

} // namespace Util
