#include "base/log.h"

#include "base/platform.h"
#include "base/strings.h"
#include "base/threads.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace Util {

std::atomic<uint32_t> printDebugLevel{static_cast<uint32_t>(LogLevel::Info)};
thread_local char streamName[256];
thread_local char exitReason[256];
thread_local const char *mRExitReason = "UNKNOWN";

void writeLogLine(LogLevel level, const char *file, int line, const char *format, ...) {
  const int savedErrno = errno;
  char fields[400];
  std::snprintf(fields, sizeof fields, "%.8s|%.30s|%d|%.100s:%d|%.200s|", DBG_LVL_LIST[static_cast<size_t>(level)],
                Platform::programName(), getPid(), file, line, streamName);
  std::string text = fields;
  va_list arguments;
  va_start(arguments, format);
  appendFormatted(text, format, arguments);
  va_end(arguments);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  errno = savedErrno;
}

void setStreamName(const std::string &name) { streamName[name.copy(streamName, sizeof streamName - 1)] = '\0'; }

void logExitReason(const char *tag, const char *format, ...) {
  if (exitReason[0]) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(exitReason, sizeof exitReason - 1, format, arguments);
  va_end(arguments);
  mRExitReason = tag;
  if (exitReasonIsClean())
    VESK_LOG(Info, "Logging clean exit reason: %s", exitReason);
  else
    VESK_LOG(Fail, "Logging unclean exit reason: %s", exitReason);
}

bool exitReasonIsClean() { return std::string_view(mRExitReason).starts_with("CLEAN"); }

} // namespace Util
