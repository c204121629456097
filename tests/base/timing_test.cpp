#include "base/environment.h"
#include "base/timing.h"

#include <gtest/gtest.h>

namespace {

TEST(Timing, TextFormsHoldInAnyZone) {
  Util::setEnv("TZ", "XYZ3:30");
  tzset();
  EXPECT_EQ(Util::getUTCString(86400), "1970-01-02T00:00:00");
  EXPECT_EQ(Util::getUTCStringMillis(1709210096007), "2024-02-29T12:34:56.007Z");
  EXPECT_EQ(Util::getDateString(1709210096), "Thu, 29 Feb 2024 09:04:56 -0330");
  EXPECT_EQ(Util::getMSFromUTCString("2024-02-29T12:34:56.007Z"), 1709210096007u);
  EXPECT_EQ(Util::getUTCTimeDiff("1970-01-01T00:00:20.900Z", 15000), -5);
  for (const char *text : {"2024-02-29T12:34:56.007", "2024-02-29T12:34:56+00:00", "no time at all. Only some words"})
    EXPECT_EQ(Util::getMSFromUTCString(text), 0u) << text;
}

TEST(Timing, TheWallClocksAgree) {
  const uint64_t before = Util::unixMS();
  const uint64_t ntpSeconds = Util::getNTP() >> 32;
  const uint64_t asText = Util::getMSFromUTCString(Util::getUTCStringMillis(0));
  const uint64_t after = Util::getMicros() / 1000;
  EXPECT_TRUE(before <= asText && asText <= after);
  EXPECT_LE(static_cast<uint32_t>(ntpSeconds - 2208988800 - before / 1000), after / 1000 - before / 1000);
}

TEST(Timing, BackOffDoublesUpToHalfTheTotal) {
  std::vector<int64_t> waits;
  for (int attempt = 0; attempt <= 11; ++attempt) waits.push_back(Util::expBackoffMs(attempt, 10, 10000));
  EXPECT_EQ(waits, (std::vector<int64_t>{4, 9, 19, 39, 78, 156, 312, 625, 1250, 2500, 5000, 5}));
  EXPECT_EQ(Util::expBackoffMs(0, 1000, 100), 2);
}

} // namespace
