#include "util/text.h"

#include "base/unique_fd.h"
#include "util/platform.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>

namespace Cloud {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// Takes one character off the front of non-empty `text`, or the longest start of one that is then found invalid.
std::optional<char32_t> takeCharacter(std::string_view &text) {
  const auto lead = static_cast<uint8_t>(text.front());
  text.remove_prefix(1);
  if (lead < 0x80) return lead;
  if (lead < 0xC2 || lead > 0xF4) return std::nullopt;

  int missing = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t code = lead & (0x3F >> missing);
  // The second byte's bounds shut out overlong forms, surrogates and what lies beyond U+10FFFF.
  uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  for (; missing > 0; --missing, low = 0x80, high = 0xBF) {
    const uint8_t next = text.empty() ? 0 : static_cast<uint8_t>(text.front());
    if (next < low || next > high) return std::nullopt;
    code = code << 6 | (next & 0x3F);
    text.remove_prefix(1);
  }
  return code;
}

void appendCharacter(std::string &text, char32_t code) {
  constexpr uint8_t kLeads[] = {0x00, 0xC0, 0xE0, 0xF0};
  int following = code < 0x80 ? 0 : code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  text += static_cast<char>(kLeads[following] | code >> (6 * following));
  while (following-- > 0) text += static_cast<char>(0x80 | (code >> (6 * following) & 0x3F));
}

bool isSpace(char32_t code) {
  constexpr std::u32string_view kSingles = U" \x85\xA0\x1680\x2028\x2029\x202F\x205F\x3000";
  return (code >= 0x09 && code <= 0x0D) || (code >= 0x2000 && code <= 0x200A) || kSingles.find(code) != kSingles.npos;
}

/// Takes characters off the front for as long as they are, or are not, white space.
std::string_view takeRun(std::string_view &text, bool space) {
  const std::string_view start = text;
  for (std::string_view rest = text; !rest.empty() && isSpace(takeCharacter(rest).value_or(kReplacement)) == space;)
    text = rest;
  return start.substr(0, start.size() - text.size());
}

bool startsWithCasedLetter(std::string_view text) {
  return !text.empty() && Platform::isCased(takeCharacter(text).value_or(kReplacement));
}

} // namespace

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const auto [piece, rest] = cut(text, separator);
    if (!piece.empty()) pieces.push_back(piece);
    text = rest;
  }
  return pieces;
}

std::pair<std::string_view, std::string_view> cut(std::string_view text, char separator) {
  const size_t at = text.find(separator);
  if (at == text.npos) return {text, text.substr(text.size())};
  return {text.substr(0, at), text.substr(at + 1)};
}

std::string_view trimStart(std::string_view text, char unwanted) {
  return text.substr(std::min(text.find_first_not_of(unwanted), text.size()));
}

std::string_view trimEnd(std::string_view text, char unwanted) {
  return text.substr(0, text.find_last_not_of(unwanted) + 1);
}

std::string_view trim(std::string_view text, char unwanted) { return trimEnd(trimStart(text, unwanted), unwanted); }

std::string_view takeWord(std::string_view &text) {
  takeRun(text, true);
  return takeRun(text, false);
}

std::string_view trimSpace(std::string_view text) {
  takeRun(text, true);
  size_t size = 0;
  for (std::string_view rest = text; !takeWord(rest).empty();) size = text.size() - rest.size();
  return text.substr(0, size);
}

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char &letter : lower)
    if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
  return lower;
}

std::string unicodeLower(std::string_view text) {
  constexpr char32_t kDottedCapitalI = 0x130, kCapitalSigma = 0x3A3;
  std::string lower;
  for (bool afterLetter = false; !text.empty();) {
    const char32_t code = takeCharacter(text).value_or(kReplacement);
    if (code == kDottedCapitalI)
      lower += "i\u0307";
    else if (code == kCapitalSigma && afterLetter && !startsWithCasedLetter(text))
      lower += "\u03C2";
    else
      appendCharacter(lower, Platform::toLower(code));
    afterLetter = Platform::isCased(code);
  }
  return lower;
}

bool isUtf8(std::string_view bytes) {
  while (!bytes.empty())
    if (!takeCharacter(bytes)) return false;
  return true;
}

std::string repairUtf8(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) appendCharacter(text, takeCharacter(bytes).value_or(kReplacement));
  return text;
}

bool breaksLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

void conceal(std::string &text, const std::string &secret) {
  // Anything shorter turns up inside ordinary words, and blanking it there would give it away.
  constexpr size_t kMinSize = 6;
  if (secret.size() < kMinSize) return;
  for (size_t at = 0; (at = text.find(secret, at)) != text.npos; at += 3) text.replace(at, secret.size(), "***");
}

std::optional<uint64_t> parseDecimal(std::string_view text) {
  uint64_t number = 0;
  const char *const end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, number);
  return result.ec == std::errc() && result.ptr == end ? std::optional(number) : std::nullopt;
}

std::string environment(const char *name, const std::string &fallback) {
  const char *value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::optional<std::string> readTextFile(const std::string &path) {
  constexpr size_t kMaxSize = 1 << 20;
  const Util::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char block[4096];
  ssize_t count = -1;
  while (file && text.size() <= kMaxSize && (count = ::read(file.get(), block, sizeof block)) > 0)
    text.append(block, static_cast<size_t>(count));
  return count == 0 ? std::optional(text) : std::nullopt;
}

} // namespace Cloud
