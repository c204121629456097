/*
 * Cuts, trims and lower-cases text, and reads numbers, environment variables and small files. The
 * cutting and trimming functions return views into their argument, so the caller must keep that
 * text alive. Reading functions report failure as an empty optional rather than by throwing.
 */
#include "util/text.h"

#include "base/unique_fd.h"
#include "util/platform.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>

namespace Cloud {

namespace {

using Util::kReplacement, Util::takeCharacter;

bool startsWithCasedLetter(std::string_view text) {
  // Reads from its own copy of the view, so the caller's place in the text does not move.
  return !text.empty() && Platform::isCased(takeCharacter(text).value_or(kReplacement));
}

} // namespace

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const auto [piece, rest] = cut(text, separator);
    // Empty pieces are dropped: "a,,b" gives "a" and "b".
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
  // When every character is unwanted the search gives npos, which `substr` would refuse; the
  // minimum turns it into the end of the text.
  return text.substr(std::min(text.find_first_not_of(unwanted), text.size()));
}

std::string_view trimEnd(std::string_view text, char unwanted) {
  // When nothing is to be kept, npos + 1 wraps to 0 and the result is empty.
  return text.substr(0, text.find_last_not_of(unwanted) + 1);
}

std::string_view trim(std::string_view text, char unwanted) { return trimEnd(trimStart(text, unwanted), unwanted); }

std::string unicodeLower(std::string_view text) {
  constexpr char32_t kDottedCapitalI = 0x130, kCapitalSigma = 0x3A3;
  std::string lower;
  for (bool afterLetter = false; !text.empty();) {
    const char32_t code = takeCharacter(text).value_or(kReplacement);
    // Two cases that a mapping of one character to one cannot express: this letter becomes two
    // characters, and a capital sigma at the end of a word takes its final form.
    if (code == kDottedCapitalI)
      lower += "i\u0307";
    else if (code == kCapitalSigma && afterLetter && !startsWithCasedLetter(text))
      lower += "\u03C2";
    else
      Util::appendCharacter(lower, Platform::toLower(code));
    afterLetter = Platform::isCased(code);
  }
  return lower;
}

// The length is given because the literal would otherwise end at its NUL.
bool breaksLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

void conceal(std::string &text, const std::string &secret) {
  // Anything shorter turns up inside ordinary words, and blanking it there would give it away.
  constexpr size_t kMinSize = 6;
  if (secret.size() >= kMinSize) Util::replace(text, secret, Util::kMasked);
}

std::optional<uint64_t> parseDecimal(std::string_view text) {
  uint64_t number = 0;
  const char *const end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, number);
  // "12a" stops before the end, an empty text has no digits and a number beyond 64 bits sets an
  // error, so each of them gives nothing.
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
  // Zero means that the end of the file was reached. The count stays -1 when the file did not
  // open, is -1 when reading failed, and is positive when the text outgrew `kMaxSize`.
  return count == 0 ? std::optional(text) : std::nullopt;
}

} // namespace Cloud
