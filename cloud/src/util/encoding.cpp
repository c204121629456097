/*
 * Turns bytes into text that may stand in a URL or a JSON string, and reads Base64 and
 * percent-encoded text back. The functions share no state; each builds a new string from its
 * arguments. Malformed Base64 is refused as a whole, while percent-decoding takes any input and
 * repairs the result.
 */
#include "util/encoding.h"

#include "util/text.h"

#include <charconv>
#include <mbedtls/base64.h>

namespace Cloud {

namespace {

constexpr std::string_view kUpperDigits = "0123456789ABCDEF";

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || contains("-._~", {&c, 1});
}

} // namespace

std::optional<std::string> fromBase64(std::string_view text) {
  // Decoded bytes never outnumber the characters they came from, so this buffer is large enough;
  // `size` tells how much was filled.
  std::string bytes(text.size(), '\0');
  size_t size = 0;
  // mbedtls would drop an unfinished last group without a word.
  if (text.size() % 4 != 0 || mbedtls_base64_decode(reinterpret_cast<uint8_t *>(bytes.data()), bytes.size(), &size,
                                                    reinterpret_cast<const uint8_t *>(text.data()), text.size()) != 0)
    return std::nullopt;
  return bytes.substr(0, size);
}

std::string percentEncode(std::string_view bytes, std::string_view kept) {
  std::string text;
  for (const char byte : bytes) {
    if (isUnreserved(byte) || kept.find(byte) != kept.npos)
      text += byte;
    else
      text += {'%', kUpperDigits[byte >> 4 & 15], kUpperDigits[byte & 15]};
  }
  return text;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  while (!text.empty()) {
    uint8_t byte = 0;
    // The end pointer shows that both digits were read: "%41" becomes "A", but "%4G" stops after
    // the 4 and stays as it is.
    const bool escaped = text.size() >= 3 && text[0] == '%' &&
                         std::from_chars(text.data() + 1, text.data() + 3, byte, 16).ptr == text.data() + 3;
    bytes += escaped ? static_cast<char>(byte) : text[0];
    text.remove_prefix(escaped ? 3 : 1);
  }
  // Repaired only at the end, because one character may span several escapes, as in "%C3%A9".
  return repairUtf8(bytes);
}

std::string json_escape(std::string_view text) {
  constexpr std::string_view kSpecial = "\t\n\r\"\\", kLetters = "tnr\"\\";
  std::string escaped;
  for (const char c : text) {
    if (const size_t index = kSpecial.find(c); index != kSpecial.npos)
      (escaped += '\\') += kLetters[index];
    else if (static_cast<uint8_t>(c) < 0x20)
      escaped += "\\u00" + Hex::chr(c);
    else
      escaped += c;
  }
  return escaped;
}

} // namespace Cloud
