/*
 * Starts child programs whose output streams go to files in a temporary folder, so that a test can
 * read them while the child runs, with no pipe to drain. The constructor prepares files and input
 * before it spawns; `running` collects the exit status, and `wait`, `signal` and `waitForText` go
 * through it. `run` takes one child from start to end, and `outputOf` and `runMeasured` build on
 * it. The other functions read figures about a process from /proc, its processor clock or the
 * allocator.
 */
#include "support/process.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

namespace Testing {

namespace {

// The pointers borrow from `texts`, which must outlive them unchanged. The null marks the end of
// the list for the spawn call.
std::vector<char *> pointersTo(const std::vector<std::string> &texts) {
  std::vector<char *> pointers;
  for (const std::string &text : texts) pointers.push_back(const_cast<char *>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> environmentWith(const std::vector<std::string> &extra) {
  std::vector<std::string> entries;
  for (char **entry = environ; *entry; ++entry) entries.push_back(*entry);
  for (const std::string &entry : extra) {
    // An entry replaces the inherited one of the same name: "A=1" removes what starts with "A="
    // but leaves "AB=2".
    std::erase_if(entries, [&](const auto &old) { return old.starts_with(entry.substr(0, entry.find('=') + 1)); });
    entries.push_back(entry);
  }
  return entries;
}

pid_t spawn(const Arguments &arguments, const ProcessOptions &options, int input, const TempDir &folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  // Without O_CREAT, this relies on the constructor having created both files.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder / "out").c_str(), O_WRONLY | O_APPEND, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder / "err").c_str(), O_WRONLY | O_APPEND, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  // Ignored signals stay ignored across exec, so the child is given the default actions back.
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The attributes' group stays 0, which makes the child lead a new group whose number is its pid;
  // the destructor relies on that.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  const auto environment = environmentWith(options.environment);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, arguments.at(0).c_str(), &actions, &attributes, pointersTo(arguments).data(),
                                 pointersTo(environment).data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error) throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
  return pid;
}

std::string procPath(pid_t pid, const std::string &name) {
  return "/proc/" + (pid ? std::to_string(pid) : "self") + "/" + name;
}

size_t entryCount(const std::string &folder) { return std::distance(std::filesystem::directory_iterator(folder), {}); }

} // namespace

Process::Process(const Arguments &arguments, const ProcessOptions &options) : name_(arguments.at(0)) {
  writeFile(folder_ / "out", "");
  writeFile(folder_ / "err", "");
  Util::UniqueFd childInput;
  if (options.input) {
    writeFile(folder_ / "in", *options.input);
    childInput.reset(::open((folder_ / "in").c_str(), O_RDONLY | O_CLOEXEC));
  } else if (int ends[2]; ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
    // This process's copy of the child's end closes when the constructor returns. `write` needs a
    // socket here, since `send` does not work on a pipe.
    childInput.reset(ends[0]);
    input_.reset(ends[1]);
  }
  pid_ = spawn(arguments, options, childInput.get(), folder_);
}

// The whole group is killed even if its leader has ended, because the leader's children may live
// on. A kept status means that the leader has been reaped already.
Process::~Process() {
  ::kill(-pid_, SIGKILL);
  if (!status_) ::waitpid(pid_, nullptr, 0);
}

bool Process::running() {
  // A child can be reaped once, so the kept status is checked first. An end by SIGKILL, number 9,
  // gives 137.
  if (int raw = 0; !status_ && ::waitpid(pid_, &raw, WNOHANG) == pid_)
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return !status_;
}

void Process::signal(int number) {
  // `running` reaps a child that has ended, so a pid that may be in use again is not signalled.
  if (running()) ::kill(pid_, number);
}

int Process::wait(std::chrono::milliseconds limit) {
  if (!waitUntil([&] { return !running(); }, limit)) throw std::runtime_error(name_ + " did not end: " + errors());
  return *status_;
}

void Process::write(std::string_view bytes) {
  // Without MSG_NOSIGNAL, a child that has closed its input would end the test by SIGPIPE instead
  // of an exception.
  if (::send(input_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error(name_ + " does not take its input: " + errors());
}

bool Process::waitForText(std::string_view text) {
  const auto seen = [&] { return (output() + errors()).find(text) != std::string::npos; };
  // The text is looked for again after the wait, since the child may write it and end between two
  // looks.
  return waitUntil([&] { return !running() || seen(); }) && seen();
}

Outcome run(const Arguments &arguments, ProcessOptions options) {
  // An empty input gives end of file at once; with an open socket, a program that reads to the end
  // would wait until the limit.
  if (!options.input) options.input.emplace();
  Process process(arguments, options);
  const int status = process.wait(3 * kPatience);
  return {status, process.output(), process.errors()};
}

MeasuredOutcome runMeasured(const Arguments &arguments) {
  // A forked child has the small launcher's memory to begin with, and its figure is its own once it has ended.
  const TempDir folder;
  Arguments command = python(R"(
import os, sys
child = os.fork()
if child == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(child, 0)
open(sys.argv[1], "w").write(str(usage.ru_maxrss))
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)))",
                             {folder / "peak"});
  // Python puts "-c" in argv[0], so the peak file is argv[1] and the measured command starts at
  // argv[2].
  command.insert(command.end(), arguments.begin(), arguments.end());
  Outcome outcome = run(command);
  return {std::move(outcome), std::stoul(readFile(folder / "peak"))};
}

std::string outputOf(const Arguments &arguments, const ProcessOptions &options) {
  Outcome outcome = run(arguments, options);
  if (outcome.status)
    throw std::runtime_error(arguments[0] + " ended with " + std::to_string(outcome.status) + ": " + outcome.errors);
  return std::move(outcome.output);
}

Arguments python(const std::string &script, const Arguments &arguments) {
  Arguments command{"/usr/bin/python3", "-u", "-c", script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

size_t threadCount(pid_t pid) { return entryCount(procPath(pid, "task")); }
// For this process, the count includes the descriptor that the directory listing itself holds
// open.
size_t descriptorCount(pid_t pid) { return entryCount(procPath(pid, "fd")); }

std::vector<std::string> threadNames(pid_t pid) {
  std::vector<std::string> names;
  for (const auto &thread : std::filesystem::directory_iterator(procPath(pid, "task"))) {
    std::string name;
    // A thread that ends meanwhile has no name left to read.
    if (std::getline(std::ifstream(thread.path() / "comm"), name)) names.push_back(name);
  }
  return names;
}

size_t memoryKiB(std::string_view field, pid_t pid) {
  for (const std::string &line : split(readFile(procPath(pid, "status"))))
    if (line.starts_with(field)) return std::stoul(line.substr(field.size() + 1));
  throw std::runtime_error("no such figure: " + std::string(field));
}

size_t liveMemoryKiB() {
  const struct mallinfo2 heap = ::mallinfo2();
  return (heap.uordblks + heap.hblkhd) / 1024;
}

double processorSeconds(pid_t pid) {
  clockid_t clock = 0;
  timespec used{};
  if (::clock_getcpuclockid(pid, &clock) || ::clock_gettime(clock, &used)) throw std::runtime_error("no such process");
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

size_t pageFaults(pid_t pid) {
  // The name in parentheses may hold blanks, so the fields are counted from its end: minflt and majflt are the 10th
  // and 12th field.
  const std::string stat = readFile(procPath(pid, "stat"));
  const std::vector<std::string> fields = split(stat.substr(stat.rfind(')') + 2), ' ');
  // The text after ") " begins with field 3, so field 10 has index 7 and field 12 has index 9.
  return std::stoul(fields.at(7)) + std::stoul(fields.at(9));
}

} // namespace Testing
