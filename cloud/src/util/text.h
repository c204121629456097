// Trimming, splitting, letter case and UTF-8.
#pragma once

#include "base/strings.h"
#include "base/utf8.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Cloud {

using Util::isUtf8, Util::lowerCased, Util::repairUtf8, Util::takeWord, Util::trimSpace;

/// The non-empty pieces between separators.
std::vector<std::string_view> split(std::string_view text, char separator);
/// What stands before and after the first separator; without one, the whole text and nothing.
std::pair<std::string_view, std::string_view> cut(std::string_view text, char separator);
std::string_view trimStart(std::string_view text, char unwanted);
std::string_view trimEnd(std::string_view text, char unwanted);
std::string_view trim(std::string_view text, char unwanted);

/// The full Unicode lower-case form.
std::string unicodeLower(std::string_view text);

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
/// Whether the text holds CR, LF or NUL, which would end a line of a protocol.
bool breaksLine(std::string_view text);
/// Puts "***" in place of `secret`, for a server may quote in its complaint what it was sent.
void conceal(std::string &text, const std::string &secret);
/// ASCII digits and nothing else, within 64 bits.
std::optional<uint64_t> parseDecimal(std::string_view text);

/// The variable's value; `fallback` when it is unset or empty.
std::string environment(const char *name, const std::string &fallback = "");
/// The contents of a small local file; nothing when it cannot be read.
std::optional<std::string> readTextFile(const std::string &path);

} // namespace Cloud
