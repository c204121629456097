#include "base/threads.h"
#include "connector/procs.h"
#include "support/log.h"
#include "support/process.h"

#include <csignal>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <latch>
#include <thread>

namespace {

using testing::HasSubstr;
using Util::Procs;
using Command = std::deque<std::string>;

constexpr int64_t kLongMs = 60'000;

Command shell(const std::string &script) { return {"sh", "-c", script}; }

std::string drain(int fd) {
  const Util::UniqueFd pipe(fd);
  std::string text;
  for (char byte; read(fd, &byte, 1) == 1;) text += byte;
  return text;
}

/// Not even a zombie is left.
bool vanishes(int pid) {
  return pid > 0 && Testing::waitUntil([pid] { return kill(pid, 0) != 0; });
}

TEST(Procs, SignalsForVirtualPidsStopThreadsAndNeverReachPrograms) {
  const int thread = Util::startThread([] { Util::sleepUnlessStopped(10 * kLongMs); });
  const int child = Procs::StartPiped(Command{"sleep", "600"}, nullptr, nullptr, nullptr);
  EXPECT_EQ(Procs::Murder(thread) + Procs::hangup(thread) + Procs::Murder(child), 0);
  EXPECT_EQ(Procs::Stop(child), -1);
  EXPECT_FALSE(Procs::signalChild(thread, SIGKILL));
  EXPECT_TRUE(Procs::isRunning(thread) && Procs::childRunning(child));
  EXPECT_FALSE(Procs::isRunning(child));

  Procs::remember(thread);
  EXPECT_EQ(Procs::Count(), 2);
  Procs::StopAll();
  EXPECT_TRUE(Util::waitForThread(thread, kLongMs) && Procs::waitForChild(child, kLongMs));
  Procs::forget(thread);
  EXPECT_EQ(Procs::Count(), 0);
  EXPECT_TRUE(vanishes(child));

  // A thread between runs drops the stop, but it was there to get it.
  std::atomic<int> idle = 0;
  std::latch stopped(1);
  const std::jthread host([&] {
    Util::activateThread();
    Util::endRun();
    idle = Util::getPid();
    stopped.wait();
  });
  ASSERT_TRUE(Testing::waitUntil([&] { return idle != 0; }));
  EXPECT_EQ(Procs::Stop(idle), 0);
  stopped.count_down();
}

TEST(Procs, AChildGetsItsStreamsAndVariablesButNoPipeOfAnother) {
  int in = -1, out = -1, err = -1;
  const int pid =
      Procs::StartPiped(shell("read line; echo $line $EXTRA; echo oops >&2; cat"), &in, &out, &err, {{"EXTRA", "too"}});
  const int bystander = Procs::StartPiped(Command{"sleep", "600"}, nullptr, nullptr, nullptr);
  ASSERT_EQ(write(in, "me\n", 3), 3);
  close(in);
  EXPECT_EQ(drain(out), "me too\n");
  EXPECT_EQ(drain(err), "oops\n");
  EXPECT_FALSE(Util::getEnv("EXTRA"));
  EXPECT_TRUE(vanishes(pid));
  Procs::signalChild(bystander, SIGKILL);
}

TEST(Procs, AChildKeepsNeitherListenersNorALentDescriptorUnderItsOldNumber) {
  const Testing::TempDir folder;
  const Util::UniqueFd listener(open("/dev/null", O_RDONLY));
  const Util::UniqueFd file(creat((folder / "out").c_str(), 0600));
  Procs::addListener(listener.get());
  int lent = file.get();
  const std::string script = "for fd in $0 $1 1; do [ -e /dev/fd/$fd ] && echo $fd; done";
  const int pid = Procs::StartPiped(Command{"sh", "-c", script, std::to_string(listener.get()), std::to_string(lent)},
                                    nullptr, &lent, &lent);
  Procs::removeListener(listener.get());
  EXPECT_TRUE(Procs::waitForChild(pid, kLongMs));
  EXPECT_EQ(Testing::readFile(folder / "out"), "1\n");
}

TEST(Procs, AFailedStartLeaksNeitherDescriptorsNorPasswords) {
  int in = -1, out = -1;
  const size_t before = Testing::descriptorCount();
  const std::string log = Testing::logOf([&] {
    EXPECT_EQ(Procs::StartPiped(Command{"no-such-program", "rtmp://me:secret@host/"}, &in, &out, nullptr), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Procs::getOutputOf(Command{}, kLongMs), "");
  });
  EXPECT_THAT(log, HasSubstr("Could not start process no-such-program rtmp://***@host/ : No such file"));
  EXPECT_EQ(in + out, -2);
  EXPECT_EQ(Testing::descriptorCount(), before);
}

TEST(Procs, CollectsOutputWithinLimitsAndEndsWhatExceedsThem) {
  EXPECT_EQ(Procs::getOutputOf(shell("printf abc"), kLongMs), "abc");
  EXPECT_EQ(Procs::getLimitedOutputOf(shell("printf abc"), kLongMs, 3), "abc");
  const std::string log = Testing::logOf([] {
    EXPECT_EQ(Procs::getOutputOf(Command{"sleep", "600"}, 20), "");
    EXPECT_EQ(Procs::getLimitedOutputOf(Command{"sleep", "600"}, 30, 10), "");
    EXPECT_TRUE(
        vanishes(std::stoi(Procs::getLimitedOutputOf(shell("trap '' TERM; echo $$; exec sleep 600"), kLongMs, 1))));
  });
  EXPECT_THAT(log, HasSubstr("Process execution deadline passed: 20ms"));
  EXPECT_THAT(log, HasSubstr("Reached timeout of 30 ms. Killing process with command sleep 600 ..."));
  EXPECT_THAT(log, HasSubstr("Have a limit of 1B"));
  EXPECT_TRUE(Testing::waitUntil([] { return Procs::Count() == 0; }));
}

TEST(Procs, TheArmedExitHandlerKillsWhatIgnoresAnInterrupt) {
  int out = -1;
  const int pid = Procs::StartPiped(shell("trap '' INT; exec sleep 600 >&-"), nullptr, &out, nullptr);
  drain(out);
  Procs::kill_timeout = 1;
  EXPECT_EQ(Testing::logOf(Procs::exit_handler), "");
  Procs::handler_set = true;
  EXPECT_THAT(Testing::logOf(Procs::exit_handler), HasSubstr("SIGKILL " + std::to_string(pid)));
  Procs::handler_set = false;
  EXPECT_TRUE(vanishes(pid));
}

} // namespace
