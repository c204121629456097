// Base64, hexadecimal and percent-encoding. The decoders are lenient and never fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Encodings {

/// The value of a character of either Base64 alphabet; 64 for any other.
uint8_t b64CharVal(char c);

namespace Base64 {
/// The URL-safe form uses "-" and "_" and has no padding.
std::string encode(std::string_view bytes, bool urlSafe = false);
/// Reads both alphabets, up to the first character that is in neither.
std::string decode(std::string_view text);
} // namespace Base64

namespace Hex {
/// Lower case.
std::string encode(std::string_view bytes);
/// Digits are not validated; an unpaired last one is ignored.
std::string decode(std::string_view text);
/// The two digits of one byte.
std::string chr(char byte);
/// The value of one digit; meaningless for other characters.
constexpr int ord(char digit) { return (digit & 0x0F) + (digit & 0x40 ? 9 : 0); }
} // namespace Hex

namespace URL {
/// Leaves letters, digits, `$-_.,!~;*()'` and the characters of `keep` as they are.
std::string encode(std::string_view text, std::string_view keep = "", bool spaceAsPlus = false);
/// Every "%" gives one byte; digits are not validated, and missing ones count as 0.
std::string decode(std::string_view text, bool plusAsSpace = false);
} // namespace URL

} // namespace Encodings
