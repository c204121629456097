/*
 * Builds each log line in a stack buffer and hands it to stderr in one call, and keeps for each
 * thread its stream name and the reason why it ends. The macros compare the level with the
 * threshold before they call writeLogLine, which does not check it again. An exit reason is stored
 * first and then logged, at a level that its tag decides.
 */
#include "base/log.h"

#include "base/platform.h"
#include "base/strings.h"
#include "base/threads.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace Util {

std::atomic<uint32_t> printDebugLevel{static_cast<uint32_t>(LogLevel::Info)};
thread_local char streamName[256];
thread_local char exitReason[256];
thread_local const char *mRExitReason = "UNKNOWN";

namespace {

/// Appends no more of `text` than "%.*s" would.
char *put(char *at, const char *text, size_t most) { return std::copy_n(text, strnlen(text, most), at); }

// Eleven characters hold the longest int, -2147483648.
char *put(char *at, int number) { return std::to_chars(at, at + std::numeric_limits<int>::digits10 + 2, number).ptr; }

} // namespace

void writeLogLine(LogLevel level, const char *file, int line, const char *format, ...) {
  const int savedErrno = errno;
  // Most lines fit here, and are formatted in one go; a longer one is measured first.
  char text[2048];
  // The caps on each field keep the prefix to 366 bytes at most, so over 1600 of the 2048 remain
  // for the message.
  char *at = put(text, DBG_LVL_LIST[static_cast<size_t>(level)], 8);
  *at++ = '|';
  at = put(at, Platform::programName(), 30);
  *at++ = '|';
  at = put(at, getPid());
  *at++ = '|';
  at = put(at, file, 100);
  *at++ = ':';
  at = put(at, line);
  *at++ = '|';
  at = put(at, streamName, 200);
  *at++ = '|';
  va_list arguments;
  va_start(arguments, format);
  va_list tried;
  // A va_list can be walked only once, and the longer path below needs the arguments again.
  va_copy(tried, arguments);
  // Room is kept for the line's end.
  const size_t room = std::end(text) - at - 1;
  const int length = std::vsnprintf(at, room, format, tried);
  va_end(tried);
  if (length >= 0 && static_cast<size_t>(length) < room) {
    at[length] = '\n';
    std::fwrite(text, 1, at + length + 1 - text, stderr);
  } else {
    std::string longer(text, at);
    appendFormatted(longer, format, arguments);
    longer += '\n';
    std::fwrite(longer.data(), 1, longer.size(), stderr);
  }
  va_end(arguments);
  errno = savedErrno;
}

void setStreamName(const std::string &name) { streamName[name.copy(streamName, sizeof streamName - 1)] = '\0'; }

void logExitReason(const char *tag, const char *format, ...) {
  if (exitReason[0]) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(exitReason, sizeof exitReason - 1, format, arguments);
  va_end(arguments);
  // The tag must be in place before exitReasonIsClean() reads it.
  mRExitReason = tag;
  if (exitReasonIsClean())
    VESK_LOG(Info, "Logging clean exit reason: %s", exitReason);
  else
    VESK_LOG(Fail, "Logging unclean exit reason: %s", exitReason);
}

bool exitReasonIsClean() { return std::string_view(mRExitReason).starts_with("CLEAN"); }

} // namespace Util
