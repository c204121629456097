#include "util/encoding.h"

#include "util/text.h"

#include <charconv>
#include <mbedtls/base64.h>

namespace Cloud {

namespace {

constexpr std::string_view kLowerDigits = "0123456789abcdef", kUpperDigits = "0123456789ABCDEF";

void appendHex(std::string &text, uint8_t byte, std::string_view digits) {
  text += digits[byte >> 4];
  text += digits[byte & 15];
}

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || contains("-._~", {&c, 1});
}

std::optional<std::string> convertBase64(decltype(mbedtls_base64_encode) convert, std::string_view input) {
  std::string output(input.size() / 3 * 4 + 8, '\0');
  size_t size = 0;
  if (convert(reinterpret_cast<uint8_t *>(output.data()), output.size(), &size,
              reinterpret_cast<const uint8_t *>(input.data()), input.size()) != 0)
    return std::nullopt;
  output.resize(size);
  return output;
}

} // namespace

std::string toHex(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) appendHex(text, byte, kLowerDigits);
  return text;
}

std::string toBase64(std::string_view bytes) { return convertBase64(mbedtls_base64_encode, bytes).value(); }

std::optional<std::string> fromBase64(std::string_view text) {
  // mbedtls would drop an unfinished last group without a word.
  return text.size() % 4 == 0 ? convertBase64(mbedtls_base64_decode, text) : std::nullopt;
}

std::string percentEncode(std::string_view bytes, std::string_view kept) {
  std::string text;
  for (const char byte : bytes) {
    if (isUnreserved(byte) || kept.find(byte) != kept.npos)
      text += byte;
    else
      appendHex(text += '%', byte, kUpperDigits);
  }
  return text;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  while (!text.empty()) {
    uint8_t byte = 0;
    const bool escaped = text.size() >= 3 && text[0] == '%' &&
                         std::from_chars(text.data() + 1, text.data() + 3, byte, 16).ptr == text.data() + 3;
    bytes += escaped ? static_cast<char>(byte) : text[0];
    text.remove_prefix(escaped ? 3 : 1);
  }
  return repairUtf8(bytes);
}

std::string json_escape(std::string_view text) {
  constexpr std::string_view kSpecial = "\t\n\r\"\\", kLetters = "tnr\"\\";
  std::string escaped;
  for (const char c : text) {
    if (const size_t index = kSpecial.find(c); index != kSpecial.npos)
      (escaped += '\\') += kLetters[index];
    else if (static_cast<uint8_t>(c) < 0x20)
      appendHex(escaped += "\\u00", c, kLowerDigits);
    else
      escaped += c;
  }
  return escaped;
}

} // namespace Cloud
