// Bytes written as text: hexadecimal, Base64, percent-encoding and JSON strings.
#pragma once

#include "base/encode.h"

#include <optional>
#include <string>
#include <string_view>

namespace Cloud {

namespace Base64 = Encodings::Base64;
namespace Hex = Encodings::Hex;

/// Unlike `Base64::decode`, refuses what is not Base64 throughout.
std::optional<std::string> fromBase64(std::string_view text);

/// Leaves only letters, digits, "-", ".", "_", "~" and the characters of `kept` as they are.
std::string percentEncode(std::string_view bytes, std::string_view kept = "");
/// A "%" without two hexadecimal digits stays, and so does "+". The result is valid UTF-8.
std::string percent_decode(std::string_view text);

/// For the inside of a JSON string.
std::string json_escape(std::string_view text);
/// With its quotation marks.
inline std::string jsonString(std::string_view text) { return '"' + json_escape(text) + '"'; }

} // namespace Cloud
