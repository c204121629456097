#include "base/timing.h"

#include "base/environment.h"
#include "base/log.h"
#include "base/strings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <optional>
#include <thread>

namespace Util {
namespace {

timespec readClock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now;
}

uint64_t microsOf(clockid_t clock) {
  const timespec now = readClock(clock);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void sleepMicros(int64_t us) {
  const timespec duration{us / 1'000'000, us % 1'000'000 * 1000};
  nanosleep(&duration, nullptr);
}

/// The C library reads TZ from the environment in every calendar conversion.
std::tm brokenDown(std::tm *(*convert)(const time_t *, std::tm *), uint64_t seconds) {
  const std::lock_guard lock(environmentMutex());
  const auto time = static_cast<time_t>(seconds);
  std::tm fields{};
  return convert(&time, &fields) ? fields : std::tm{};
}

std::string utcText(uint64_t seconds) {
  const std::tm t = brokenDown(gmtime_r, seconds);
  return formatString("%.4u-%.2d-%.2dT%.2d:%.2d:%.2d", (t.tm_year + 1900u) % 10000, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                      t.tm_min, t.tm_sec);
}

/// The Unix time of a text like "1970-01-01T00:00:01.500Z", without its fraction.
std::optional<int64_t> utcSeconds(std::string_view text) {
  if (text.size() < 24 || text.find('.') == std::string_view::npos) return std::nullopt;
  const std::lock_guard lock(environmentMutex());
  std::tm fields{};
  if (!strptime(std::string(text).c_str(), "%Y-%m-%dT%H:%M:%S", &fields)) return std::nullopt;
  return timegm(&fields);
}

} // namespace

uint64_t bootMS() { return microsOf(CLOCK_MONOTONIC) / 1000; }
uint64_t bootSecs() { return bootMS() / 1000; }
uint64_t unixMS() { return getMicros() / 1000; }
uint64_t getMS() { return unixMS(); }
uint64_t epoch() { return unixMS() / 1000; }
uint64_t getMicros(uint64_t previous) { return microsOf(CLOCK_REALTIME) - previous; }

uint64_t getNTP() {
  constexpr uint64_t kSecondsFrom1900To1970 = 2208988800;
  // Just under 2^32 / 10^9, so that rounding cannot carry the fraction into the seconds.
  constexpr double kFractionPerNanosecond = 4.2949;
  const timespec now = readClock(CLOCK_REALTIME);
  const auto seconds = static_cast<uint32_t>(now.tv_sec + kSecondsFrom1900To1970);
  return static_cast<uint64_t>(seconds * 0x1p32 + static_cast<double>(now.tv_nsec) * kFractionPerNanosecond);
}

uint64_t getFileUnixTime(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
}

void sleep(int64_t ms) {
  if (ms >= 0) sleepMicros(std::min<int64_t>(ms, 100'000) * 1000);
}

void usleep(int64_t us) {
  if (us >= 0) sleepMicros(std::min<int64_t>(us, 100'000));
}

void wait(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<int64_t>(ms, 0, 600'000))); }

int64_t expBackoffMs(uint64_t attempt, uint64_t maxAttempt, int64_t totalMs) {
  if (attempt > maxAttempt) return 5;
  const uint64_t halvings = std::min<uint64_t>(maxAttempt - attempt, 62);
  const int64_t waitMs = halvings ? std::max<int64_t>(totalMs >> (halvings + 1), 2) : totalMs >> 1;
  VESK_LOG(DontEven, "Waiting %" PRId64 " ms out of %" PRId64 " for iteration %" PRIu64 "/%" PRIu64, waitMs, totalMs,
           attempt, maxAttempt);
  return waitMs;
}

std::string getUTCString(uint64_t seconds) { return utcText(seconds ? seconds : epoch()); }

std::string getUTCStringMillis(uint64_t ms) {
  if (!ms) ms = unixMS();
  return utcText(ms / 1000) + formatString(".%.3uZ", static_cast<unsigned>(ms % 1000));
}

std::string getDateString(uint64_t seconds) {
  constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm t = localTime(seconds ? seconds : epoch());
  const long zoneMinutes = std::labs(t.tm_gmtoff) / 60;
  return formatString("%s, %02d %s %ld %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon],
                      t.tm_year + 1900L, t.tm_hour, t.tm_min, t.tm_sec, t.tm_gmtoff < 0 ? '-' : '+', zoneMinutes / 60,
                      zoneMinutes % 60);
}

uint64_t getMSFromUTCString(std::string_view text) {
  const auto seconds = utcSeconds(text);
  return seconds ? *seconds * 1000 + leadingInteger(text.substr(text.rfind('.') + 1, 3)) : 0;
}

int64_t getUTCTimeDiff(std::string_view text, uint64_t ms) {
  const auto seconds = utcSeconds(text);
  return seconds && ms ? static_cast<int64_t>(ms / 1000) - *seconds : 0;
}

std::tm localTime(uint64_t seconds) { return brokenDown(localtime_r, seconds); }

} // namespace Util
