// Boxes as literal bytes, for tests that do not rely on the classes under test to write them.
#pragma once

#include "base/byte_writer.h"
#include "mp4/box.h"
#include "support/files.h"

#include <gmock/gmock.h>

namespace Testing {

/// 32-bit big-endian words.
inline std::string words(std::initializer_list<int64_t> values) {
  std::string bytes;
  for (const int64_t value : values) Util::appendBigEndian(bytes, value, 4);
  return bytes;
}

inline std::string box(const char *type, const std::string &payload = {}) {
  return words({static_cast<int64_t>(8 + payload.size())}) + type + payload;
}

/// An owned box in a block of exactly its size, so that the sanitizer sees every read past its end.
template <class T = MP4::Box>
T parse(std::string bytes) {
  MP4::Box owner;
  EXPECT_TRUE(owner.read(bytes));
  T typed = owner.as<T>();
  typed.copyFrom(owner);
  return typed;
}

/// Matches a box of this type whose payload has these hexadecimal digits.
MATCHER_P2(IsBox, type, digits, "") {
  *result_listener << "which is " << arg.getType() << " " << toHex(arg.payloadBytes());
  return arg.boxBytes() == box(type, fromHex(digits));
}

inline std::string zeros(size_t bytes) { return std::string(2 * bytes, '0'); }

} // namespace Testing
