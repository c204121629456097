/*
 * Converts between raw bytes and Base64, hexadecimal and percent-encoded text, one character at a
 * time and without state between calls. Both Base64 directions push their input into the low end
 * of `bits` and take output from it as soon as `pending` counts enough of them. Percent-encoding
 * borrows the hexadecimal digits, and the Base64 values to recognise letters and digits.
 */
#include "base/encode.h"

namespace Encodings {
namespace {

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kUnescapedMarks = "$-_.,!~;*()'";

// Values 0 to 61 are the letters and digits, whatever the locale.
bool isAlphanumeric(char c) { return b64CharVal(c) < 62; }

} // namespace

uint8_t b64CharVal(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  return c == '/' || c == '_' ? 63 : 64;
}

std::string Base64::encode(std::string_view bytes, bool urlSafe) {
  const std::string_view alphabet = urlSafe ? kUrlAlphabet : kStandardAlphabet;
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  uint32_t bits = 0;
  int pending = 0;
  for (const char byte : bytes) {
    bits = bits << 8 | static_cast<uint8_t>(byte);
    // Byte 0x4D is 01001101: the upper six bits give 19, "T", and two bits stay pending.
    for (pending += 8; pending >= 6; pending -= 6) text += alphabet[bits >> (pending - 6) & 63];
  }
  // Fills the leftover bits with zeros on the right. The 01 left from 0x4D becomes 010000, which
  // is 16 or "Q", and padding makes it "TQ==".
  if (pending) text += alphabet[bits << (6 - pending) & 63];
  while (!urlSafe && text.size() % 4) text += '=';
  return text;
}

std::string Base64::decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int pending = 0;
  for (const char c : text) {
    const uint8_t value = b64CharVal(c);
    // Padding is in neither alphabet, so it ends the text too.
    if (value == 64) break;
    bits = bits << 6 | value;
    pending += 6;
    if (pending < 8) continue;
    pending -= 8;
    // The cast drops the higher bits, which belong to bytes already written.
    bytes += static_cast<char>(bits >> pending);
  }
  return bytes;
}

// The masks also remove the sign bits that shifting a negative `char` brings in.
std::string Hex::chr(char byte) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  return {kDigits[byte >> 4 & 0x0F], kDigits[byte & 0x0F]};
}

std::string Hex::encode(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) text += chr(byte);
  return text;
}

std::string Hex::decode(std::string_view text) {
  std::string bytes(text.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(ord(text[2 * i]) << 4 | ord(text[2 * i + 1]));
  return bytes;
}

std::string URL::encode(std::string_view text, std::string_view keep, bool spaceAsPlus) {
  std::string encoded;
  for (const char c : text) {
    if (isAlphanumeric(c) || kUnescapedMarks.find(c) != std::string_view::npos ||
        keep.find(c) != std::string_view::npos) {
      encoded += c;
    } else if (c == ' ' && spaceAsPlus) {
      encoded += '+';
    } else {
      encoded.append("%").append(Hex::chr(c));
    }
  }
  return encoded;
}

std::string URL::decode(std::string_view text, bool plusAsSpace) {
  // Positions past the end count as digit 0, so a final "%4" decodes to 0x40.
  const auto digitAt = [&](size_t i) { return i < text.size() ? Hex::ord(text[i]) : 0; };
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      decoded += static_cast<char>((digitAt(i + 1) << 4) + digitAt(i + 2));
      i += 2;
    } else {
      decoded += text[i] == '+' && plusAsSpace ? ' ' : text[i];
    }
  }
  return decoded;
}

} // namespace Encodings
