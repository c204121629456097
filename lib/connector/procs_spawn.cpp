// Starting programs, and collecting what they print.
#include "base/log.h"
#include "base/platform.h"
#include "base/strings.h"
#include "base/threads.h"
#include "base/timing.h"
#include "connector/procs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <spawn.h>

namespace Util {
namespace {

constexpr size_t kLoggedArguments = 30;
/// How long a program may take to end after SIGTERM.
constexpr int64_t kTerminateGraceMs = 2000;

/// For log lines.
std::string commandText(const char *const *argv) {
  std::string text;
  for (size_t i = 0; i < kLoggedArguments && argv[i] && *argv[i]; ++i) text.append(argv[i]).append(" ");
  return maskSecrets(text);
}

std::deque<std::string> environmentWith(Environment variables) {
  variables.merge(currentEnvironment());
  std::deque<std::string> entries;
  for (const auto &[name, value] : variables) entries.push_back(name + '=' + value);
  return entries;
}

/// One start of a program: what becomes of its descriptors, and the pipes made for it.
class Spawn {
public:
  explicit Spawn(const char *const *argv) : argv(argv) { posix_spawn_file_actions_init(&actions); }
  Spawn(const Spawn &) = delete;
  ~Spawn() { posix_spawn_file_actions_destroy(&actions); }

  void close(int fd) {
    if (const int error = posix_spawn_file_actions_addclose(&actions, fd))
      VESK_LOG(Info, "errno closing socket %d: %s", fd, std::strerror(error));
  }

  /// `choice` is as for `StartPiped`.
  bool connect(int stream, int *choice) {
    if (!choice) {
      posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    } else if (*choice == -1) {
      return connectPipe(stream, choice);
    } else if (*choice != stream) {
      posix_spawn_file_actions_adddup2(&actions, *choice, stream);
      if (*choice > STDERR_FILENO) lent.insert(*choice);
    }
    return true;
  }

  /// The child's pid, or 0 with `errno` set.
  int start(const Environment &extraVariables) {
    for (const int fd : lent) close(fd);
    pid_t pid = 0;
    {
      // The search for the program reads PATH.
      const std::lock_guard lock(environmentMutex());
      const int error = !argv[0] ? ENOENT
                                 : posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv),
                                                argumentVector(environmentWith(extraVariables)).data());
      errno = error;
      if (error) return 0;
    }
    for (PipedStream &stream : piped) {
      if (stream.result) *stream.result = stream.ourEnd.release();
    }
    return pid;
  }

private:
  struct PipedStream {
    UniqueFd ourEnd;
    UniqueFd childEnd;
    int *result = nullptr;
  };

  bool connectPipe(int stream, int *result) {
    constexpr const char *kNames[] = {"stdin", "stdout", "stderr"};
    auto pipe = Platform::makePipe();
    if (!pipe) {
      VESK_LOG(Error, "%s pipe creation failed for process %s, reason: %s", kNames[stream], argv[0] ? argv[0] : "",
               std::strerror(errno));
      return false;
    }
    piped[stream] = {std::move(pipe->readEnd), std::move(pipe->writeEnd), result};
    if (stream == STDIN_FILENO) std::swap(piped[stream].ourEnd, piped[stream].childEnd);
    posix_spawn_file_actions_adddup2(&actions, piped[stream].childEnd.get(), stream);
    return true;
  }

  const char *const *argv;
  posix_spawn_file_actions_t actions;
  std::array<PipedStream, 3> piped;
  std::set<int> lent;
};

/// A program whose standard output is collected. It does not outlive this object.
class CollectedProgram {
public:
  explicit CollectedProgram(const char *const *argv) {
    int fd = -1;
    pid = Procs::StartPiped(argv, nullptr, &fd, nullptr);
    pipe.reset(fd);
  }
  ~CollectedProgram() { Procs::signalChild(pid, SIGKILL); }

  bool outputOpen() const { return bool(pipe); }

  /// False when nothing happened in that time. A stop of this thread counts as the end of the output.
  bool readSome(uint64_t timeoutMs) {
    pollfd watched{pipe.get(), POLLIN, 0};
    const int ready = pollUnlessStopped({&watched, 1}, static_cast<int64_t>(std::min<uint64_t>(timeoutMs, INT64_MAX)));
    if (ready == 0) return false;
    char bytes[16384];
    const ssize_t count = ready < 0 ? 0 : read(pipe.get(), bytes, sizeof bytes);
    if (count > 0)
      output.append(bytes, count);
    else
      pipe.reset();
    return true;
  }

  /// Asks the program to end, and gives it time to.
  void terminate() {
    pipe.reset();
    if (Procs::signalChild(pid, SIGTERM)) Procs::waitForChild(pid, kTerminateGraceMs, stopToken());
  }

  std::string output;

private:
  int pid;
  UniqueFd pipe;
};

} // namespace

std::vector<char *> argumentVector(const std::deque<std::string> &args) {
  std::vector<char *> argv(args.size() + 1);
  std::ranges::transform(args, argv.begin(), [](const std::string &arg) { return const_cast<char *>(arg.c_str()); });
  return argv;
}

char **dequeToArgv(const std::deque<std::string> &args) {
  auto **argv = static_cast<char **>(std::calloc(args.size() + 1, sizeof(char *)));
  if (argv)
    std::ranges::copy(argumentVector(args), argv);
  else
    VESK_LOG(Fail, "Could not allocate memory for arguments: %s", std::strerror(errno));
  return argv;
}

int Procs::StartPiped(const char *const *argv, int *fdIn, int *fdOut, int *fdErr, const Environment &extraVariables) {
  Spawn spawn(argv);
  for (const int fd : listeners()) spawn.close(fd);
  if (!spawn.connect(STDIN_FILENO, fdIn) || !spawn.connect(STDOUT_FILENO, fdOut) ||
      !spawn.connect(STDERR_FILENO, fdErr))
    return 0;
  const int pid = spawn.start(extraVariables);
  if (!pid) {
    VESK_LOG(Fail, "Could not start process %s: %s", commandText(argv).c_str(), std::strerror(errno));
    return 0;
  }
  adopt(pid);
  VESK_LOG(High, "Piped process %s started, PID %d", commandText(argv).c_str(), pid);
  return pid;
}

int Procs::StartPiped(const std::deque<std::string> &args, int *fdIn, int *fdOut, int *fdErr,
                      const Environment &extraVariables) {
  return StartPiped(argumentVector(args).data(), fdIn, fdOut, fdErr, extraVariables);
}

int Procs::StartPiped(const char *const *argv) {
  int in = STDIN_FILENO, out = STDOUT_FILENO, err = STDERR_FILENO;
  return StartPiped(argv, &in, &out, &err);
}

std::string Procs::getOutputOf(const char *const *argv, uint64_t maxWaitMs) {
  const uint64_t start = bootMS();
  CollectedProgram program(argv);
  while (program.outputOpen()) {
    const uint64_t spentMs = bootMS() - start;
    if (spentMs > maxWaitMs || !program.readSome(maxWaitMs - spentMs)) {
      VESK_LOG(Warn, "Process execution deadline passed: %" PRIu64 "ms", maxWaitMs);
      break;
    }
  }
  return std::move(program.output);
}

std::string Procs::getOutputOf(const std::deque<std::string> &args, uint64_t maxWaitMs) {
  return getOutputOf(argumentVector(args).data(), maxWaitMs);
}

std::string Procs::getLimitedOutputOf(const char *const *argv, uint64_t maxWaitMs, uint32_t maxValBytes) {
  CollectedProgram program(argv);
  for (uint64_t idleMs = 0; program.outputOpen();) {
    const uint64_t waitStart = bootMS();
    if (!program.readSome(maxWaitMs - std::min(idleMs, maxWaitMs))) {
      VESK_LOG(Warn, "Reached timeout of %" PRIu64 " ms. Killing process with command %s...", maxWaitMs,
               commandText(argv).c_str());
      break;
    }
    idleMs += bootMS() - waitStart;
    if (program.output.size() > maxValBytes) {
      VESK_LOG(Warn, "Have a limit of %uB, but received %zuB of data. Killing process with command %s...", maxValBytes,
               program.output.size(), commandText(argv).c_str());
      break;
    }
  }
  program.terminate();
  return std::move(program.output);
}

std::string Procs::getLimitedOutputOf(const std::deque<std::string> &args, uint64_t maxWaitMs, uint32_t maxValBytes) {
  return getLimitedOutputOf(argumentVector(args).data(), maxWaitMs, maxValBytes);
}

} // namespace Util
