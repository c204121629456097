// Numbers from text, and text that is safe to show.
#pragma once

#include "base/utf8.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Renda {

using Util::printable, Util::trimSpace;

/// A decimal number with an optional sign and nothing around it.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() ? std::optional(number) : std::nullopt;
}

/// Printable and in double quotes, with a backslash before each quote and backslash.
std::string inQuotes(std::string_view text);
/// Stretches of a text, as [begin, end) byte offsets.
using Secrets = std::vector<std::pair<size_t, size_t>>;

/// The user information, the whole query, the fragment and the path's parameters of every URL in the text: a signature
/// can have any name. A URL is also found where XML references or percent escapes write it, as whoever decodes them
/// will read it. In `markup`, a "<" or ">" is a tag's, not a password's.
Secrets urlSecrets(std::string_view text, bool markup = false);
/// The text with each of the stretches, which may overlap, replaced by one mark.
std::string masked(std::string_view text, Secrets secrets);
/// The text without the secrets of its URLs; the rest stays as it was.
std::string redactUrls(std::string_view text);
/// The text without the secrets of its URLs and of the location that it quotes between its first and its last "'",
/// read as a URL of `scheme` without "scheme://". Quoted so, a user without a password and a query look like any words.
std::string redactQuotedLocation(std::string_view text, std::string_view scheme);

/// "1h2m3s", "2m3.5s", "3.2ms", "850ns", "0s".
std::string durationText(std::chrono::nanoseconds duration);

} // namespace Renda
