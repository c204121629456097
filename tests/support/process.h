// Child programs, and what a process holds.
#pragma once

#include "base/unique_fd.h"
#include "support/files.h"
#include "support/wait.h"

#include <optional>
#include <sys/types.h>

namespace Testing {

using Arguments = std::vector<std::string>;

struct ProcessOptions {
  /// "NAME=value" entries on top of the test's own environment.
  std::vector<std::string> environment;
  /// The whole standard input. Without it, the input stays open for `Process::write`.
  std::optional<std::string> input;
};

/// A program found on the search path. It is killed, with its children, when the object goes.
class Process {
public:
  explicit Process(const Arguments &arguments, const ProcessOptions &options = {});
  ~Process();

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int number);
  /// The exit status, or 128 plus the signal that ended it. Throws when it still runs at the limit.
  int wait(std::chrono::milliseconds limit = kPatience);

  void write(std::string_view bytes);
  void closeInput() { input_.reset(); }
  /// What it has written so far to standard output and standard error.
  std::string output() const { return readFile(folder_ / "out"); }
  std::string errors() const { return readFile(folder_ / "err"); }
  /// Waits until either stream holds `text`; false when the program ended without it.
  [[nodiscard]] bool waitForText(std::string_view text);

private:
  std::string name_;
  TempDir folder_;
  Util::UniqueFd input_;
  pid_t pid_ = 0;
  std::optional<int> status_;
};

struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

/// Runs a program to its end.
Outcome run(const Arguments &arguments, ProcessOptions options = {});
struct MeasuredOutcome : Outcome {
  /// The most resident memory that it ever had.
  size_t peakMemoryKiB;
};
/// Runs a program to its end, and measures it apart from this process, whose memory a spawned child starts with.
MeasuredOutcome runMeasured(const Arguments &arguments);
/// The standard output of a program that must succeed.
std::string outputOf(const Arguments &arguments, const ProcessOptions &options = {});
/// The command for a script run by the system's Python, which sees Debian's modules.
Arguments python(const std::string &script, const Arguments &arguments = {});

/// Of process `pid`; 0 is this one.
size_t threadCount(pid_t pid = 0);
/// The names that its threads go by, in no order.
std::vector<std::string> threadNames(pid_t pid = 0);
size_t descriptorCount(pid_t pid = 0);
/// A figure of /proc/PID/status, such as "VmRSS" or "VmHWM".
size_t memoryKiB(std::string_view field, pid_t pid = 0);
/// What this process's blocks in use take from the allocator. Unlike resident memory, it leaves out what the allocator
/// keeps in reserve, which grows with the number of its arenas, so that what a leak adds is all that it shows.
size_t liveMemoryKiB();
/// The processor time that it has used.
double processorSeconds(pid_t pid = 0);
/// The page faults, minor and major, of all its threads so far.
size_t pageFaults(pid_t pid = 0);

} // namespace Testing
