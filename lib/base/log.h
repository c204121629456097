// Log lines on standard error, and the reason why a connector thread ends.
#pragma once

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <string>

/// Logs a printf-style message at a `Util::LogLevel`. Below the threshold the arguments are not evaluated.
#define VESK_LOG(level, ...) VESK_LOG_AT(::Util::LogLevel::level, __VA_ARGS__)

/// The same for a level chosen at run time.
#define VESK_LOG_AT(level, ...)                                                                                        \
  do {                                                                                                                 \
    if (::Util::logEnabled(level)) ::Util::writeLogLine(level, __FILE__, __LINE__, __VA_ARGS__);                       \
  } while (false)

namespace Util {

enum class LogLevel : uint32_t { None, Fail, Error, Warn, Info, Medium, High, VeryHigh, Extreme, Insane, DontEven };

inline constexpr const char *DBG_LVL_LIST[] = {"NONE", "FAIL",     "ERROR",   "WARN",   "INFO",    "MEDIUM",
                                               "HIGH", "VERYHIGH", "EXTREME", "INSANE", "DONTEVEN"};

/// The process-wide threshold: lines of a higher level are not printed.
extern std::atomic<uint32_t> printDebugLevel;

/// The stream that the calling thread works on, printed in each of its lines.
extern thread_local char streamName[256];
/// The text and the tag of the calling thread's first exit reason.
extern thread_local char exitReason[256];
extern thread_local const char *mRExitReason;

inline bool logEnabled(LogLevel level) {
  return printDebugLevel.load(std::memory_order_relaxed) >= static_cast<uint32_t>(level);
}

/// One line in one write; `errno` is preserved.
[[gnu::format(printf, 4, 5)]] void writeLogLine(LogLevel level, const char *file, int line, const char *format, ...);

void setStreamName(const std::string &name);

/// Records why this thread ends, unless it has a reason already. `tag` must outlive the thread.
[[gnu::format(printf, 2, 3)]] void logExitReason(const char *tag, const char *format, ...);

/// Whether the recorded tag starts with "CLEAN".
bool exitReasonIsClean();

} // namespace Util
