/*
 * Turns a level, a format and its arguments into the text of a log line. `substitute` asks each
 * argument for its text, which is where secrets are hidden and control characters escaped;
 * `Format` then puts time, level and log id around the finished message. Nothing here keeps state
 * between calls.
 */
#include "log/formatter.h"

#include "common/text.h"

#include <ctime>

namespace Renda::log {
namespace {

struct Style {
  std::string_view name;
  int color;
};

Style styleOf(Level level) {
  constexpr Style kStyles[] = {{"Trace", 45},  {"Debug", 39},  {"Info", 33},  {"Warn", 148},
                               {"Error", 161}, {"Fatal", 160}, {"Panic", 196}};
  const auto index = static_cast<size_t>(level);
  return index < std::size(kStyles) ? kStyles[index] : Style{};
}

std::string localTime() {
  const time_t now = std::time(nullptr);
  tm parts{};
  ::localtime_r(&now, &parts);
  char buffer[40];
  // `%z` writes "+0100"; the colon goes in before the last two digits, giving "+01:00".
  std::string text(buffer, std::strftime(buffer, sizeof buffer, parts.tm_gmtoff ? "%FT%T%z" : "%FT%TZ", &parts));
  return parts.tm_gmtoff ? text.insert(text.size() - 2, ":") : text;
}

} // namespace

std::string_view String(Level level) { return styleOf(level).name; }
int Color(Level level) { return styleOf(level).color; }

std::string Argument::text() const {
  if (isNumber_) return std::to_string(number_);
  // Hiding comes before the cut, which could otherwise split a URL so that it is no longer
  // recognised.
  const std::string redacted = filtered_ ? filtered_->make() : redactUrls(text_);
  return printable(redacted.substr(0, kLongest)) + (redacted.size() > kLongest ? "..." : "");
}

std::string substitute(std::string_view format, Arguments arguments) {
  std::string message;
  for (size_t start; (start = format.find('%')) != std::string_view::npos;) {
    const size_t verb = format.find_first_not_of('+', start + 1);
    // A conversion without an argument, or a lone "%" at the end, stops the loop, and the rest of
    // the format is appended as it stands. "%d of %d" with only 3 gives "3 of %d".
    if (verb == std::string_view::npos || (format[verb] != '%' && arguments.empty())) break;
    message += format.substr(0, start);
    if (format[verb] == '%') {
      message += '%';
    } else {
      message += arguments.front().text();
      arguments = arguments.subspan(1);
    }
    format.remove_prefix(verb + 1);
  }
  return message.append(format);
}

std::string StreamFormatter::Format(Level level, const RunContext *context, std::string_view message) const {
  std::string line = color ? "\x1B[38;5;" + std::to_string(Color(level)) + "m" : "";
  line += localTime() + " [";
  for (const char letter : String(level)) line += letter >= 'a' ? letter - 'a' + 'A' : letter;
  line += "] ";
  if (context && !context->log_id.empty()) line += context->log_id + " ";
  return line.append(message).append(color ? "\x1B[0m\n" : "\n");
}

} // namespace Renda::log
