/*
 * Builds a pactl command line, spawns it directly without a shell, and waits for it under a time
 * limit. A helper thread kills a child that overstays, and the child is reaped only after that
 * thread has ended. How the child ended then becomes the `Error`.
 */
#include "player/system_volume.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Renda::player {
namespace {

Result<pid_t> spawnSilently(const Command &command) {
  std::vector<char *> arguments;
  // The pointers borrow from `command`, which must outlive the spawn; it does not modify the
  // strings.
  for (const std::string &argument : command) arguments.push_back(const_cast<char *>(argument.c_str()));
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t streams;
  ::posix_spawn_file_actions_init(&streams);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    ::posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = 0;
  const int failure = ::posix_spawnp(&pid, arguments[0], &streams, nullptr, arguments.data(), environ);
  ::posix_spawn_file_actions_destroy(&streams);
  // posix_spawnp returns its error number instead of setting errno. It is stored after the
  // cleanup, which could otherwise overwrite it for `systemError`.
  errno = failure;
  return failure ? systemError() : Result(pid);
}

/// Leaves the child unreaped, so that its pid cannot pass to another process while it may still be killed.
void awaitEndOrKill(pid_t pid, Clock::duration limit) {
  // Leaving the function requests a stop and joins, so a child that ends early wakes the sleeper,
  // and no kill can come after the return.
  const std::jthread killer([=](std::stop_token childEnded) {
    if (RunContext{childEnded}.sleepUntil(Clock::now() + limit)) ::kill(pid, SIGKILL);
  });
  // WNOWAIT leaves the exit status for the later `waitpid`; a wait interrupted by a signal is
  // resumed.
  for (siginfo_t info; ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) && errno == EINTR;) continue;
}

Error run(const Command &command, Clock::duration limit) {
  const auto child = spawnSilently(command);
  if (child.error) return child.error;
  awaitEndOrKill(child.value, limit);
  int status = 0;
  if (::waitpid(child.value, &status, 0) < 0) return systemError();
  // A child killed at the limit ends up here, as "ended by signal 9".
  if (WIFSIGNALED(status)) return Error("ended by signal " + std::to_string(WTERMSIG(status)));
  return WEXITSTATUS(status) ? Error("exit status " + std::to_string(WEXITSTATUS(status))) : Error();
}

} // namespace

Error runCommand(const Command &command, Clock::duration limit) { return run(command, limit).wrapped(command.at(0)); }

Error SetSystemOutputVolume(int volume) {
  // A volume of 40 is passed as "40%".
  return runMixer({"pactl", "set-sink-volume", "@DEFAULT_SINK@", std::to_string(volume) + "%"});
}

Error SetSystemMute(bool mute) { return runMixer({"pactl", "set-sink-mute", "@DEFAULT_SINK@", mute ? "1" : "0"}); }

} // namespace Renda::player
