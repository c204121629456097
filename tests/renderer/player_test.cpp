/*
 * Plays short generated clips through real libVLC, and runs real commands through the volume
 * control's `runCommand`. Player calls need the main thread's help, so the test thread calls
 * InitGUI and then pumps while a second thread makes them. ShutdownGUI ends that service and lets
 * waiting calls fail.
 */
#include "player/libvlc_player.h"
#include "player/system_volume.h"
#include "support/media.h"
#include "window/bridge.h"

#include <future>
#include <gmock/gmock.h>

// As in tsan.supp.
extern "C" const char *__tsan_default_suppressions() {
  return "race:libvlccore.so\nrace:libavcodec.so\nrace:libavutil.so";
}

// Keeps libVLC's plug-ins loaded, or their static data would look leaked.
extern "C" int dlclose(void *) { return 0; }

namespace Renda::player {
namespace {

using namespace std::chrono_literals;
using namespace Testing;

/// Real libVLC, without a display or a sound card.
class LibVLC : public testing::Test {
protected:
  LibVLC() {
    ::unsetenv("DISPLAY");
    ::setenv("PULSE_SERVER", "unix:/none", 1);
    ::setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
  }
  // Runs before `player` and `folder` are destroyed, and a second time for the test that shuts
  // down by itself.
  ~LibVLC() override { ShutdownGUI(); }

  /// Runs `work` as a request would: on another thread, while this one pumps.
  static void offMainThread(const std::function<void()> &work) {
    const auto done = std::async(std::launch::async, work);
    while (done.wait_for(0s) != std::future_status::ready) PumpGUI(0.01);
  }
  std::string clip(const std::string &name, double seconds) {
    // Five frames a second with a key frame every five gives one key frame per second to seek to.
    return "file://" + makeClip(folder / name, seconds, "-preset ultrafast -r 5 -g 5 -an");
  }
  bool reaches(double seconds) {
    return waitUntil([&] { return player->GetPosition({}).value >= seconds; });
  }

  TempDir folder;
  std::shared_ptr<Player> player = NewLibVLCPlayer();
};

TEST_F(LibVLC, AFailedPlayIsReportedAndTheNextOneLoadsAgain) {
  const std::string uri = clip("a.mp4", 40);
  // An Error is true when something failed: nothing has called InitGUI yet.
  EXPECT_TRUE(player->Play({}, uri, 50));
  EXPECT_EQ(player->GetPosition({}).error.message(), "no position available");
  EXPECT_EQ(player->GetDuration({}).error.message(), "no duration available");

  ASSERT_FALSE(InitGUI("", ""));
  // An ASSERT in here leaves only the lambda, not the test.
  offMainThread([&] {
    ASSERT_FALSE(player->Play({}, uri, 50));
    ASSERT_TRUE(reaches(0.1));
    EXPECT_NEAR(player->GetDuration({}).value, 40, 0.5);
    EXPECT_EQ(lmr_vlc_load(""), 1);
    EXPECT_EQ(lmr_vlc_seek(1e300), 1);
    player->Pause({});
    player->Seek({}, 20);
    ASSERT_TRUE(reaches(20));
    // The same URI plays on from about 20 seconds; loading it again would start near 0.
    ASSERT_FALSE(player->Play({}, uri, 40));
    EXPECT_GE(player->GetPosition({}).value, 19);
    EXPECT_TRUE(waitUntil([&] {
      player->Screenshot({}, folder / "shot.png");
      return !player->GetPosition({}).error && fileExists(folder / "shot.png");
    }));
  });
}

TEST_F(LibVLC, PlayStartsMediaAgainThatHasEnded) {
  const std::string uri = clip("a.mp4", 3);
  ASSERT_FALSE(InitGUI("", ""));
  offMainThread([&] {
    ASSERT_FALSE(player->Play({}, uri, 50));
    ASSERT_TRUE(reaches(1));
    // While the clip runs, Play changes nothing and the position stays past 1. Only a restart
    // after its end brings it below.
    EXPECT_TRUE(waitUntil([&] { return !player->Play({}, uri, 50) && player->GetPosition({}).value < 1; }));
    EXPECT_TRUE(reaches(1));
  });
}

TEST_F(LibVLC, ShutdownReleasesThreadsThatWaitForTheMainThread) {
  // Nobody pumps here, so the call is still blocked after 50 ms.
  auto waiting = std::async(std::launch::async, lmr_vlc_get_position);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  ShutdownGUI();
  EXPECT_EQ(waiting.get(), -1.0);
  // Calls that begin after the shutdown fail too: readings with -1, commands with 1.
  EXPECT_EQ(std::async(std::launch::async, lmr_vlc_get_duration).get(), -1.0);
  EXPECT_EQ(std::async(std::launch::async, lmr_vlc_pause).get(), 1);
}

TEST(SystemVolume, ACommandThatFailsIsMissingOrHangsIsAnError) {
  // Each word arrives as one argument; a shell would split at the semicolon.
  EXPECT_FALSE(runCommand({"test", "a; b", "=", "a; b"}, kPatience));
  EXPECT_EQ(runCommand({"false"}, kPatience).message(), "false: exit status 1");
  EXPECT_EQ(runCommand({"no-such-mixer"}, kPatience).message(), "no-such-mixer: No such file or directory");
  // The limit of 20 ms passes long before 600 seconds, so the command is killed.
  EXPECT_EQ(runCommand({"sleep", "600"}, 20ms).message(), "sleep: ended by signal 9");
}

} // namespace
} // namespace Renda::player
