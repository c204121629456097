#include "common/text.h"

#include "base/strings.h"

#include <algorithm>

namespace Renda {
namespace {

constexpr size_t kNone = std::string_view::npos;

constexpr std::string_view kSpaces[] = {" ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\xC2\x85",
                                        "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                        "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                        "\u2029", "\u202F", "\u205F", "\u3000"};

/// The length of the printable character that `text` starts with; 0 for anything else.
size_t printableLength(std::string_view text) {
  const uint8_t lead = text[0];
  if (lead < 0x80) return lead >= ' ' && lead != 0x7F;
  const size_t length = lead < 0xC2 || lead > 0xF4 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (!length || text.size() < length) return 0;
  const bool continued = std::ranges::all_of(text.substr(1, length - 1), [](char c) { return (c & 0xC0) == 0x80; });
  const bool c1Control = lead == 0xC2 && static_cast<uint8_t>(text[1]) < 0xA0;
  return continued && !c1Control ? length : 0;
}

std::string escapeSequence(char byte) {
  const size_t named = std::string_view("\a\b\t\n\v\f\r").find(byte);
  return named == kNone ? Util::formatString("\\x%02x", static_cast<uint8_t>(byte))
                        : std::string{'\\', "abtnvfr"[named]};
}

/// `count` divided by `unit`, a power of ten, with as many decimals as it takes.
std::string decimal(int64_t count, int64_t unit) {
  std::string text = std::to_string(count / unit);
  if (count % unit == 0) return text;
  text += "." + std::to_string(unit + count % unit).substr(1);
  return text.substr(0, text.find_last_not_of('0') + 1);
}

} // namespace

std::string_view trimSpace(std::string_view text) {
  for (size_t before = kNone; before != text.size();) {
    before = text.size();
    for (const std::string_view space : kSpaces) {
      while (text.starts_with(space)) text.remove_prefix(space.size());
      while (text.ends_with(space)) text.remove_suffix(space.size());
    }
  }
  return text;
}

std::string printable(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    const size_t length = printableLength(text);
    length ? result.append(text, 0, length) : result.append(escapeSequence(text[0]));
    text.remove_prefix(std::max<size_t>(length, 1));
  }
  return result;
}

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
    const std::string_view location = url.substr(0, url.find('?'));
    const size_t at = location.rfind('@');
    result += at == kNone ? std::string(location) : Util::kMasked + std::string(location.substr(at));
    if (location.size() < url.size()) result.append("?").append(Util::kMasked);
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
