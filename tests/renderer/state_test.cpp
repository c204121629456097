/*
 * Drives a player state with a fake player and a clock that moves only when a test moves it, so
 * expiry after minutes is checked without waiting. The usual state has a tick of one hour, and
 * `reapAfter` advances the clock and runs the reaper by hand. The test of the reaper's own tick
 * instead builds a state with a 1 ms tick and polls until the session is free.
 */
#include "renderer/fakes.h"
#include "support/wait.h"

#include <gmock/gmock.h>

namespace Renda::state {
namespace {

using namespace std::chrono_literals;

class State : public testing::Test {
protected:
  std::unique_ptr<PlayerState> make(Clock::duration tick) {
    return NewWithPlayerFactory({run.get_token()}, [this] { return player; },
                                {[this] { return Clock::time_point(elapsed); }, tick});
  }
  void startPlaying() {
    st->AcquireSession("owner", false);
    st->EnsurePlayer();
    st->SetTransportState(kPlaying);
  }
  void reapAfter(Clock::duration time) {
    elapsed = elapsed.load() + time;
    st->reapExpiredPlayer();
  }
  // Not a pure query: a free session is taken for "newcomer" by asking, so a scenario cannot go on
  // as before after a true result.
  bool sessionIsFree() { return st->AcquireSession("newcomer", false).acquired; }

  std::stop_source run;
  std::atomic<Clock::duration> elapsed{1h};
  std::shared_ptr<Testing::FakePlayer> player = std::make_shared<Testing::FakePlayer>();
  std::unique_ptr<PlayerState> st = make(1h);
};

// A step moves the volume by the change in the request times the scale: A going from 52 to 60 adds
// 8 * 2.5 = 20 to 55, and going on to 20 would take off 100, so it stops at 0. After C has set 40,
// B's 42 counts from 40 and not from its own 31, which gives 45.
TEST_F(State, ScaledVolumeStepsContinueFromEachControllersLastRequest) {
  const std::tuple<const char *, int, double, int> steps[] = {
      {"A", 52, 2.5, 55}, {"A", 60, 2.5, 75}, {"A", 20, 2.5, 0}, {"A", 22, 2.5, 5},
      {"B", 30, 2.5, 68}, {"B", 31, 2.5, 70}, {"C", 40, 1, 40},  {"B", 42, 2.5, 45}};
  for (const auto &[controller, requested, scale, volume] : steps) {
    EXPECT_EQ(st->PreviewVolumeRequest(controller, requested, scale), volume);
    EXPECT_EQ(st->CommitVolumeRequest(controller, requested, scale), volume);
    EXPECT_EQ(st->GetReportedVolume(controller, scale), requested);
  }
  st->AcquireSession("C", true);
  EXPECT_EQ(st->GetReportedVolume("B", 2.5), 45);
}

TEST_F(State, APlayerIsReapedOnlyAfterTenMinutesWithoutUseOrProgress) {
  startPlaying();
  reapAfter(10min);
  st->GetActivePlayer();
  reapAfter(10min);
  for (int tick = 1; tick < 4; ++tick) {
    player->position = tick;
    reapAfter(11min);
  }
  reapAfter(10min);
  EXPECT_EQ(player->takeCalls(), "");
  EXPECT_FALSE(sessionIsFree());

  // The last progress is now 10 minutes and 1 second old; at exactly 10 minutes, just above, the
  // player was still kept.
  reapAfter(1s);
  EXPECT_EQ(player->takeCalls(), "Stop");
  EXPECT_EQ(st->GetTransportState(), kStopped);
  EXPECT_TRUE(sessionIsFree());
}

TEST_F(State, ASessionWithoutAPlayerExpiresOnTheReapersOwnTick) {
  st->AcquireSession("owner", false);
  reapAfter(9min);
  st->AcquireSession("owner", false);
  reapAfter(9min);
  st->ReleaseSession("stranger");
  EXPECT_FALSE(sessionIsFree());

  st = make(1ms);
  st->AcquireSession("owner", false);
  elapsed = elapsed.load() + 11min;
  EXPECT_TRUE(Testing::waitUntil([&] { return sessionIsFree(); }));
}

TEST_F(State, StopGivesThePlayerALiveContextAndEndsTheSessionEvenOnFailure) {
  const Testing::CapturedLog logged;
  startPlaying();
  player->failing = {"Stop"};
  run.request_stop();
  st->Stop();
  EXPECT_EQ(player->takeCalls(), "Stop");
  EXPECT_THAT(logged.text(), testing::HasSubstr("[INFO] player stop error: Stop broke"));
  EXPECT_TRUE(sessionIsFree());
}

} // namespace
} // namespace Renda::state
