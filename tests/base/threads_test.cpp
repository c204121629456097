#include "base/threads.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace {

constexpr int64_t kLongMs = 60'000;

TEST(Threads, AStopEndsEveryKindOfWait) {
  std::atomic<int> cancelled = 0;
  const int polling =
      Util::startThread([&] { cancelled += Util::pollUnlessStopped({}, -1) < 0 && errno == ECANCELED; });
  const int sleeping = Util::startThread([&] { cancelled += !Util::sleepUnlessStopped(10 * kLongMs); });
  EXPECT_FALSE(Util::waitForAllThreads(20));
  EXPECT_TRUE(Util::threadAlive(polling));

  Util::stopAllThreads();
  ASSERT_TRUE(Util::waitForAllThreads(kLongMs));
  EXPECT_EQ(cancelled, 2);
  EXPECT_FALSE(Util::threadAlive(sleeping));
  EXPECT_FALSE(Util::stopThread(sleeping));
}

TEST(Threads, AStopBeforeActivationSticksButLeavesAHostThreadAlone) {
  std::atomic<int> pid = 0;
  std::latch stopped(1);
  const std::jthread thread([&] {
    pid = Util::getPid();
    stopped.wait();
    EXPECT_TRUE(Util::sleepUnlessStopped(1));
    Util::activateThread();
    EXPECT_FALSE(Util::ThreadActivity::is_active);
    EXPECT_TRUE(Util::stopRequested());
  });
  EXPECT_TRUE(Testing::waitUntil([&] { return pid != 0; }));
  EXPECT_TRUE(Util::stopThread(pid));
  stopped.count_down();
}

TEST(Threads, AStopIsSpentWhenItsRunEnds) {
  std::atomic<int> pid = 0;
  std::latch firstEnded(1), stoppedIdle(1), secondStarted(1);
  const std::jthread thread([&] {
    Util::activateThread();
    pid = Util::getPid();
    EXPECT_FALSE(Util::sleepUnlessStopped(kLongMs));
    Util::endRun();
    firstEnded.count_down();
    stoppedIdle.wait();
    EXPECT_TRUE(Util::sleepUnlessStopped(1)) << "an idle thread's waits are its host's";
    Util::activateThread();
    EXPECT_TRUE(Util::ThreadActivity::is_active);
    EXPECT_FALSE(Util::stopRequested());
    secondStarted.count_down();
    EXPECT_FALSE(Util::sleepUnlessStopped(kLongMs));
    Util::endRun();
    // Between runs, a thread that stops itself means the run it is starting.
    Util::stopThread(pid);
    Util::activateThread();
    EXPECT_FALSE(Util::ThreadActivity::is_active);
    EXPECT_TRUE(Util::stopRequested());
  });
  EXPECT_TRUE(Testing::waitUntil([&] { return pid != 0; }));
  EXPECT_TRUE(Util::stopThread(pid));
  firstEnded.wait();
  EXPECT_FALSE(Util::stopThread(pid)) << "a dropped stop is no success";
  Util::stopAllThreads();
  stoppedIdle.count_down();
  secondStarted.wait();
  EXPECT_TRUE(Util::stopThread(pid));
}

TEST(Threads, BetweenRunsAStopFromElsewhereLeavesTheHostsFlagAndSaysSo) {
  const std::function<void(int pid)> stops[] = {[](int pid) { EXPECT_FALSE(Util::stopThread(pid)); },
                                                [](int) { Util::stopAllThreads(); }};
  for (const auto &stop : stops) {
    std::atomic<int> pid = 0;
    std::latch stopped(1);
    const std::jthread thread([&] {
      Util::activateThread();
      Util::endRun();
      pid = Util::getPid();
      stopped.wait();
      EXPECT_TRUE(Util::ThreadActivity::is_active) << "the flag is the host's between runs";
      EXPECT_FALSE(Util::stopRequested());
      // The next run finds nothing of that stop.
      Util::activateThread();
      EXPECT_TRUE(Util::ThreadActivity::is_active);
    });
    EXPECT_TRUE(Testing::waitUntil([&] { return pid != 0; }));
    stop(pid);
    stopped.count_down();
  }
}

} // namespace
