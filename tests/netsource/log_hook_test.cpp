#include "netsource/fixture.h"

using namespace testing;

namespace Testing {
namespace {

struct Log : NetSource {
  /// Leaves the hook on, and no module that could log.
  void SetUp() override {
    start();
    lmr_ns_stop(manager);
    lmr_ns_browse_uri(manager, "clears://the/errors");
  }
};

TEST_F(Log, PrintsEveryMessageAndCollectsTheErrors) {
  const std::string printed = logOf([&] {
    for (const int type : {0, 1, 2, 3, 7, 1}) vlc.log(type, "type " + std::to_string(type));
  });
  char header[64];
  std::snprintf(header, sizeof header, "[%016jx] test libvlc", uintmax_t{reinterpret_cast<uintptr_t>(vlc.object())});
  std::string expected;
  for (const char *rest :
       {": type 0", " error: type 1", " warning: type 2", " debug: type 3", ": type 7", " error: type 1"})
    expected.append(header).append(rest).append("\n");
  EXPECT_EQ(printed, expected);
  EXPECT_STREQ(lmr_ns_last_error(manager), "type 1 | type 1");
}

TEST_F(Log, ErrorsAreCollectedWhileTheTreeIsLocked) {
  start();
  const auto logFromWalk = [](const char *, const char *, int, lmr_ns_kind_e, int, int, void *vlc) {
    static_cast<const Vlc *>(vlc)->log(VLC_MSG_ERR, "inside the walk");
    return 1;
  };
  logOf([&] { lmr_ns_walk(manager, logFromWalk, &vlc); });
  EXPECT_THAT(lmr_ns_last_error(manager), HasSubstr("inside the walk"));
}

TEST_F(Log, MasksBeforeItCutsAndKeepsTheNewestErrors) {
  const std::string lead = std::string(2031, 'x') + " ftp://bob:";
  EXPECT_THAT(logOf([&] { vlc.log(VLC_MSG_ERR, lead + "long-password@host/"); }), EndsWith(lead + "***@h\n"));
  EXPECT_EQ(lmr_ns_last_error(manager), lead + "***@h");

  logOf([&] {
    for (int count = 0; count < 5000; ++count) vlc.log(VLC_MSG_ERR, "error " + std::to_string(count));
  });
  EXPECT_THAT(std::string(lmr_ns_last_error(manager)),
              AllOf(StartsWith("error 3"), EndsWith("error 4998 | error 4999"), SizeIs(Le(16384))));
}

TEST_F(Log, TheHookLeavesWithTheManager) {
  const Vlc second;
  ASSERT_EQ(lmr_ns_start(manager, second.object()), 0);
  vlc.log(VLC_MSG_ERR, "first");
  second.log(VLC_MSG_ERR, "second");
  EXPECT_THAT(lmr_ns_last_error(manager), AllOf(HasSubstr("second"), Not(HasSubstr("first"))));
  lmr_ns_destroy(std::exchange(manager, nullptr));
  EXPECT_EQ(logOf([&] { second.log(VLC_MSG_ERR, "late"); }), "");
}

TEST_F(Log, AnInstanceHasOneHookWhichEitherManagerRemoves) {
  lmr_ns_manager *later = lmr_ns_create();
  ASSERT_EQ(lmr_ns_start(later, vlc.object()), 0);
  logOf([&] { vlc.log(VLC_MSG_ERR, "for the later"); });
  EXPECT_STREQ(lmr_ns_last_error(manager), "");
  EXPECT_THAT(lmr_ns_last_error(later), HasSubstr("for the later"));
  lmr_ns_destroy(std::exchange(manager, nullptr));
  EXPECT_EQ(logOf([&] { vlc.log(VLC_MSG_ERR, "late"); }), "");
  lmr_ns_destroy(later);
}

} // namespace
} // namespace Testing
