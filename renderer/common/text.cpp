#include "common/text.h"

#include "base/encode.h"
#include "base/strings.h"

#include <algorithm>
#include <cctype>
#include <vector>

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

/// A text as the one who reads the URLs in it sees them, and for each of its bytes where in the original it begins.
struct Decoded {
  std::string text;
  /// One more than the bytes of `text`, the last being the size of the original; empty while nothing was decoded.
  std::vector<size_t> origin;

  size_t originOf(size_t at) const { return origin.empty() ? at : origin[at]; }
};

bool isDigit(char letter, bool hexadecimal) {
  return hexadecimal ? std::isxdigit(static_cast<unsigned char>(letter)) : letter >= '0' && letter <= '9';
}

/// The text that an escape at the front of `text` stands for, and the escape's length; nothing for another text.
/// XML gives every character a reference. A URL escapes only what would end its user information or its host.
std::optional<std::pair<std::string, size_t>> escapeAt(std::string_view text) {
  if (text.starts_with('%')) {
    if (text.size() < 3 || !isDigit(text[1], true) || !isDigit(text[2], true)) return std::nullopt;
    const char byte = static_cast<char>(Encodings::Hex::ord(text[1]) * 16 + Encodings::Hex::ord(text[2]));
    return std::string_view(":/@?#%").find(byte) == kNone ? std::nullopt
                                                          : std::optional(std::pair(std::string(1, byte), 3));
  }
  constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto &[entity, letter] : kEntities)
    if (text.starts_with(entity)) return std::pair(std::string(1, letter), entity.size());
  if (!text.starts_with("&#")) return std::nullopt;
  const bool hexadecimal = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
  const size_t digits = hexadecimal ? 3 : 2;
  // A reference may have any number of leading zeros; what follows them is short or out of range.
  size_t end = digits;
  while (end < text.size() && text[end] == '0') ++end;
  const size_t significant = end;
  while (end < text.size() && end < significant + 8 && isDigit(text[end], hexadecimal)) ++end;
  if (end == digits || end == text.size() || text[end] != ';') return std::nullopt;
  uint32_t code = 0;
  std::from_chars(text.data() + significant, text.data() + end, code, hexadecimal ? 16 : 10);
  if (code == 0 || code > 0x10FFFF) return std::nullopt;
  std::string character;
  Util::appendCharacter(character, code);
  return std::pair(character, end + 1);
}

/// Metadata is XML inside the XML of a request, and a URL may be escaped again inside that.
Decoded decoded(std::string_view text) {
  constexpr int kLayers = 4;
  Decoded result{std::string(text), {}};
  for (int layer = 0; layer < kLayers && result.text.find_first_of("&%") != kNone; ++layer) {
    Decoded next;
    const std::string_view from = result.text;
    for (size_t at = 0; at < from.size();) {
      const auto escape = escapeAt(from.substr(at));
      const std::string_view bytes = escape ? std::string_view(escape->first) : from.substr(at, 1);
      next.text += bytes;
      next.origin.insert(next.origin.end(), bytes.size(), result.originOf(at));
      at += escape ? escape->second : 1;
    }
    next.origin.push_back(text.size());
    if (next.text.size() == from.size()) break;
    result = std::move(next);
  }
  return result;
}

bool isSchemeLetter(char letter) {
  return std::isalnum(static_cast<unsigned char>(letter)) || letter == '+' || letter == '-' || letter == '.';
}

/// Where the user information and the query of each URL in `text` are. A URL begins with a scheme and a colon, and
/// its user information runs from there to the last "@" of the text: a password may hold anything, blanks, quotes,
/// slashes and other "@" among them, and hiding too much is the lesser harm. The query runs to the end of the word.
Secrets secretsOf(std::string_view text) {
  Secrets secrets;
  const size_t lastAt = text.rfind('@');
  size_t done = 0;
  for (size_t colon = text.find(':'); colon != kNone; colon = text.find(':', std::max(colon + 1, done))) {
    size_t scheme = colon;
    while (scheme > done && isSchemeLetter(text[scheme - 1])) --scheme;
    while (scheme < colon && !std::isalpha(static_cast<unsigned char>(text[scheme]))) ++scheme;
    if (scheme == colon) continue;
    const size_t start = std::min(text.find_first_not_of("/\\", colon + 1), text.size());
    size_t host = start;
    if (lastAt != kNone && lastAt >= start) {
      if (lastAt > start) secrets.emplace_back(start, lastAt);
      host = lastAt + 1;
    }
    done = std::min(text.find_first_of(" \t\r\n<>\"", host), text.size());
    if (const size_t query = text.find('?', host); query < done) secrets.emplace_back(query + 1, done);
  }
  return secrets;
}

} // namespace

std::string inQuotes(std::string_view text) {
  std::string escaped(text);
  Util::replace(escaped, "\\", "\\\\");
  Util::replace(escaped, "\"", "\\\"");
  return '"' + printable(escaped) + '"';
}

Secrets urlSecrets(std::string_view text) {
  const Decoded plain = decoded(text);
  Secrets secrets = secretsOf(plain.text);
  for (auto &[begin, end] : secrets) {
    begin = plain.originOf(begin);
    end = plain.originOf(end);
  }
  return secrets;
}

std::string masked(std::string_view text, Secrets secrets) {
  std::ranges::sort(secrets);
  std::string result;
  size_t done = 0;
  bool any = false;
  for (auto [begin, end] : secrets) {
    begin = std::min(begin, text.size());
    end = std::min(end, text.size());
    if (any && begin <= done) {
      done = std::max(done, end);
      continue;
    }
    result.append(text.substr(done, begin - done)).append(Util::kMasked);
    done = end;
    any = true;
  }
  return result.append(text.substr(done));
}

std::string redactUrls(std::string_view text) { return masked(text, urlSecrets(text)); }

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
