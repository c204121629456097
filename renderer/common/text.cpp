#include "common/text.h"

#include "base/strings.h"

namespace Renda {
namespace {

constexpr size_t kNone = std::string_view::npos;

/// `count` divided by `unit`, a power of ten, with as many decimals as it takes.
std::string decimal(int64_t count, int64_t unit) {
  std::string text = std::to_string(count / unit);
  if (count % unit == 0) return text;
  text += "." + std::to_string(unit + count % unit).substr(1);
  return text.substr(0, text.find_last_not_of('0') + 1);
}

} // namespace

std::string inQuotes(std::string_view text) {
  std::string escaped(text);
  Util::replace(escaped, "\\", "\\\\");
  Util::replace(escaped, "\"", "\\\"");
  return '"' + printable(escaped) + '"';
}

std::string redactUrls(std::string_view text) {
  std::string result;
  for (size_t scheme; (scheme = text.find("://")) != kNone;) {
    result += text.substr(0, scheme + 3);
    text.remove_prefix(scheme + 3);
    const std::string_view url = text.substr(0, text.find_first_of(" \t\r\n<>\""));
    // With a "?" before the "@", there is no telling a password from a query.
    const bool ambiguous = url.find('@', url.find('?')) != kNone;
    const std::string_view location = ambiguous ? "" : url.substr(0, url.find('?'));
    const size_t at = location.rfind('@');
    result += at == kNone ? std::string(location) : Util::kMasked + std::string(location.substr(at));
    if (location.size() < url.size()) result.append(ambiguous ? "" : "?").append(Util::kMasked);
    text.remove_prefix(url.size());
  }
  return result.append(text);
}

std::string durationText(std::chrono::nanoseconds duration) {
  constexpr int64_t kMicro = 1000, kMilli = 1000 * kMicro, kSecond = 1000 * kMilli, kMinute = 60 * kSecond;
  const int64_t count = duration.count();
  if (count == 0) return "0s";
  if (count < kMicro) return decimal(count, 1) + "ns";
  if (count < kMilli) return decimal(count, kMicro) + "µs";
  if (count < kSecond) return decimal(count, kMilli) + "ms";
  const int64_t minutes = count / kMinute;
  return (minutes >= 60 ? std::to_string(minutes / 60) + "h" : "") +
         (minutes ? std::to_string(minutes % 60) + "m" : "") + decimal(count % kMinute, kSecond) + "s";
}

} // namespace Renda
