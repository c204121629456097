#include "base/utf8.h"

#include "base/encode.h"

#include <cstdint>

namespace Util {
namespace {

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

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

std::string escapeSequence(char byte) {
  const size_t named = std::string_view("\a\b\t\n\v\f\r").find(byte);
  return named == std::string_view::npos ? "\\x" + Encodings::Hex::chr(byte) : std::string{'\\', "abtnvfr"[named]};
}

} // namespace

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

std::string printable(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    const char *const start = bytes.data();
    if (const auto code = takeCharacter(bytes); code && !isControl(*code))
      text.append(start, bytes.data());
    else
      for (const char byte : std::string_view(start, bytes.data())) text += escapeSequence(byte);
  }
  return text;
}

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

} // namespace Util
