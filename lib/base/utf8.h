// UTF-8 from outside: reading it strictly, Unicode's white space, and making it safe to show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Util {

inline constexpr char32_t kReplacement = 0xFFFD;

/// Takes one character off the front of non-empty `text`, or the longest start of one that is then found invalid.
std::optional<char32_t> takeCharacter(std::string_view &text);
void appendCharacter(std::string &text, char32_t code);

bool isUtf8(std::string_view bytes);
/// Puts U+FFFD in place of each invalid sequence.
std::string repairUtf8(std::string_view bytes);
/// With backslash escapes in place of control characters and of bytes that are not UTF-8.
std::string printable(std::string_view bytes);

/// White space is what has Unicode's White_Space property.
std::string_view trimSpace(std::string_view text);
/// Takes the next run without white space off the front of `text`; empty when there is none.
std::string_view takeWord(std::string_view &text);

} // namespace Util
