// Clocks, bounded sleeps and the text forms of times, all independent of the host's locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace Util {

/// The monotonic clock, for time limits and intervals.
uint64_t bootMS();
uint64_t bootSecs();

/// The wall clock, for times that leave the process. It jumps when the system clock is set.
uint64_t unixMS();
uint64_t getMS();
uint64_t epoch();
/// Wall-clock microseconds since `previous`, by default since 1970.
uint64_t getMicros(uint64_t previous = 0);
/// The wall clock as an NTP timestamp: seconds since 1900 above, their fraction below.
uint64_t getNTP();

/// When a file was last changed, in Unix seconds; 0 if it cannot be examined.
uint64_t getFileUnixTime(const std::string &path);

/// Sleeps at most 100 s; a signal may cut it short. For a wait that ends on a stop see threads.h.
void sleep(int64_t ms);
/// Sleeps at most 0.1 s; a signal may cut it short.
void usleep(int64_t us);
/// Sleeps at most 10 minutes, whatever signals arrive.
void wait(int64_t ms);

/// The wait before retry `attempt`. The waits double from attempt 0 to `maxAttempt` and add up to
/// about `totalMs`; later attempts wait 5 ms.
int64_t expBackoffMs(uint64_t attempt, uint64_t maxAttempt, int64_t totalMs);

/// "1970-01-02T00:00:00"; 0 means now.
std::string getUTCString(uint64_t seconds = 0);
/// "1970-01-01T00:00:01.500Z"; 0 means now.
std::string getUTCStringMillis(uint64_t ms = 0);
/// "Fri, 02 Jan 1970 01:00:00 +0100", in local time; 0 means now.
std::string getDateString(uint64_t seconds = 0);
/// Reads the form of getUTCStringMillis(); 0 for any other text.
uint64_t getMSFromUTCString(std::string_view text);
/// Whole seconds from the time in `text` to the Unix time `ms`; 0 if either is missing.
int64_t getUTCTimeDiff(std::string_view text, uint64_t ms);

/// A Unix time in the machine's zone, safe against other threads that change the environment.
std::tm localTime(uint64_t seconds);

} // namespace Util
