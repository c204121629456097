#include "base/log.h"
#include "base/threads.h"
#include "support/log.h"

#include <algorithm>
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

TEST(Log, ALineOfAnyLengthIsWrittenWhole) {
  // Around the length at which a line no longer fits in one go, and far beyond it.
  for (const size_t length : {size_t{0}, size_t{1000}, size_t{1985}, size_t{1990}, size_t{1995}, size_t{2000},
                              size_t{2005}, size_t{2048}, size_t{10'000}}) {
    const std::string log = logOf([&] { VESK_LOG(Warn, "[%s]", std::string(length, 'y').c_str()); });
    ASSERT_THAT(log, testing::StartsWith("WARN|base_tests|"));
    EXPECT_THAT(log, testing::EndsWith("|[" + std::string(length, 'y') + "]\n")) << length;
    EXPECT_EQ(std::ranges::count(log, '\n'), 1) << length;
  }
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
