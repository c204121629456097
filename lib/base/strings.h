// Small string helpers. They work on bytes and ASCII, whatever the host's locale.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace Util {

inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";

/// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string formatString(const char *format, ...);
[[gnu::format(printf, 2, 0)]] void appendFormatted(std::string &out, const char *format, va_list arguments);

/// Lower-cases up to the first zero byte.
void stringToLower(std::string &text);
std::string lowerCased(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

void stringTrim(std::string &text);
std::string_view trimmed(std::string_view text);

/// Returns the number of replacements; inserted text is not searched again.
size_t replace(std::string &text, std::string_view needle, std::string_view replacement);

/// n separators give n + 1 pieces, empty ones included.
void splitString(std::string_view text, char separator, std::deque<std::string> &pieces);

/// Extracts what the placeholders ("%" and a letter) of `pattern` stand for; the last one takes the
/// rest of the input. True if every placeholder got a value.
bool stringScan(std::string_view input, std::string_view pattern, std::deque<std::string> &values);

/// Splits a command line at spaces, honouring both kinds of quote and backslash escapes.
void shellSplit(std::string_view line, std::deque<std::string> &args);

/// True for a text that starts with "1", "yes", "true" or "cont", ignoring case and white space.
bool stringToBool(std::string_view text);

/// The number that a text starts with, after white space; 0 without one. Out of range it saturates.
int64_t leadingInteger(std::string_view text);
double leadingDouble(std::string_view text);

/// What a log line shows in place of a password or token.
inline constexpr const char *kMasked = "***";

/// Makes a URL, a request target or a command line fit for the log: hides the user information of
/// every URL in it, and the values of parameters that carry tokens, keys or signatures.
std::string maskSecrets(std::string_view text);

} // namespace Util
