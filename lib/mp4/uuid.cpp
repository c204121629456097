#include "mp4/uuid.h"

#include "base/encode.h"

#include <cctype>

namespace MP4 {

int c2hex(int c) { return c >= 0 && c < 0x80 && std::isxdigit(c) ? Encodings::Hex::ord(static_cast<char>(c)) : 0; }

std::string UUID::getUUID() const {
  std::string text = Encodings::Hex::encode(get<std::string>(kUuidField));
  for (const size_t digit : {20, 16, 12, 8}) text.insert(digit, 1, '-');
  return text;
}

void UUID::setUUID(const std::string &text) {
  std::string digits = text;
  std::erase(digits, '-');
  digits.resize(2 * kUuidField.size);
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes += static_cast<char>(c2hex(digits[i]) << 4 | c2hex(digits[i + 1]));
  set(kUuidField, bytes);
}

} // namespace MP4
