/*
 * Tests how long a live playlist request is held back until the part it asks for exists. The
 * fixture supplies a track that ends 1100 ms into fragment 10, and block asks for a fragment and
 * part, giving 0 or an error status. Some cases set the clock or stop the thread to end a wait.
 */
#include "base/threads.h"
#include "base/timing.h"
#include "playlist_fixture.h"

namespace {

class LiveEdge : public Playlist {
protected:
  static constexpr uint64_t kEdge = 10 * kFragmentMs + 1100;

  LiveEdge() { addTrack("video", "H264", kEdge); }

  int block(const char *msn, const char *part) {
    return HLS::blockPlaylistReload(meta, tracks, request, {"", msn, part}, meta.fragments(0), meta.getKeys(0));
  }

  HLS::TrackData request{.isLive = true};
};

} // namespace

TEST_F(LiveEdge, OnlyPartsThatAreNotThereBlock) {
  request.targetDuration = 0; // No time to wait, so what would block gives 503 at once.
  // Parts last 500 ms, so part 1 of fragment 10 ends at 1000 and is there, while part 2 would need
  // 1500. Fragment 13 is too far ahead to wait for.
  const struct {
    const char *msn, *part;
    int status;
  } cases[] = {{"", "", 0},     {"", "1", 400},  {"13", "", 400},  {"99999999999999999999999", "", 400},
               {"3", "99", 0},  {"10", "1", 0},  {"10", "2", 503}, {"10", "18446744073709551615", 503},
               {"11", "", 503}, {"12", "0", 503}};
  for (const auto &c : cases) EXPECT_EQ(block(c.msn, c.part), c.status) << c.msn << ' ' << c.part;
  request.noLLHLS = true;
  EXPECT_EQ(block("13", ""), 0);
}

TEST_F(LiveEdge, ABlockedReloadEndsWhenTheClockReachesThePart) {
  // Holds the edge back to 1100 - 700 = 400 ms into the fragment, so part 1, ending at 1000, takes
  // 600 ms more.
  meta.setMinKeepAway(0, 700);
  request.targetDuration = 10;
  request.systemBoot = Util::unixMS() - kEdge;
  EXPECT_EQ(block("10", "1"), 0);
  EXPECT_GE(HLS::liveEdge(meta, tracks, request), 10 * kFragmentMs + 1000);
  EXPECT_GE(Util::unixMS(), request.systemBoot + kEdge + 600);
}

TEST_F(LiveEdge, WaitsEndWhenTheThreadIsStopped) {
  request.targetDuration = 1000;
  const int waiter = Util::startThread([this] {
    EXPECT_EQ(block("12", ""), 503);
    EXPECT_EQ(HLS::getPartTargetTime(meta, 0, 0, 23000, 10, 999), 523000u);
  });
  Util::stopThread(waiter);
  // The thread uses this fixture, so it must have ended before the test does.
  ASSERT_TRUE(Util::waitForThread(waiter, 20000));
}

TEST_F(LiveEdge, APartEndsNoLaterThanItsFragment) {
  EXPECT_EQ(HLS::getPartTargetTime(meta, 0, 0, 23000, 10, 1), 24000u);
  // Counted in parts, the end would lie far beyond 4600, where the fragment stops; adding 1 to
  // this number must not wrap to 0 either.
  EXPECT_EQ(HLS::getPartTargetTime(meta, 0, 0, 2300, 1, UINT32_MAX), 4600u);
}

TEST_F(LiveEdge, TheTimingTrackMustExist) {
  EXPECT_EQ(HLS::getTimingTrackId(meta, "0", 7), 0u);
  // Track 1 does not exist, so the fallback is used, as for an empty name.
  EXPECT_EQ(HLS::getTimingTrackId(meta, "1", 7), 7u);
  EXPECT_EQ(HLS::getTimingTrackId(meta, "", 7), 7u);
}
