#include "base/log.h"
#include "base/threads.h"
#include "support/log.h"

#include <gmock/gmock.h>
#include <thread>

namespace {

using Testing::logOf;

TEST(Log, ALineNamesItsThreadAndOneBelowTheThresholdCostsNothing) {
  int evaluated = 0, pid = 0;
  const std::string log = logOf([&] {
    std::jthread([&] {
      Util::setStreamName(std::string(300, 's'));
      VESK_LOG(Medium, "%d", ++evaluated);
      VESK_LOG(Warn, "evaluated %d", ++evaluated);
      pid = Util::getPid();
    });
  });
  EXPECT_THAT(log, testing::MatchesRegex("WARN[|]base_tests[|]" + std::to_string(pid) +
                                         "[|][^|]*log_test.cpp:[0-9]+[|]s{200}[|]evaluated 1\n"));
  EXPECT_STREQ(Util::streamName, "");
}

TEST(Log, TheFirstExitReasonOfAThreadWins) {
  const std::string log = logOf([] {
    std::jthread([] {
      Util::logExitReason("CLEAN_EOF", "%s", std::string(400, 'x').c_str());
      Util::logExitReason("SHM_LOST", "later");
      EXPECT_STREQ(Util::mRExitReason, "CLEAN_EOF");
    });
  });
  EXPECT_THAT(log, testing::MatchesRegex("INFO[^\n]*Logging clean exit reason: x{254}\n"));
  EXPECT_STREQ(Util::mRExitReason, "UNKNOWN");
}

} // namespace
