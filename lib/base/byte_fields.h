// Fields at known positions of untrusted bytes. One that is not there in full reads as 0 or empty.
#pragma once

#include "base/byte_reader.h"

#include <algorithm>

namespace Util {

/// The bytes from `position` on.
inline Bytes bytesFrom(Bytes bytes, uint64_t position) {
  return bytes.subspan(std::min<uint64_t>(position, bytes.size()));
}

inline uint64_t bigEndianAt(Bytes bytes, uint64_t position, size_t width) {
  return ByteReader(bytesFrom(bytes, position)).bigEndian(width).value_or(0);
}

inline uint64_t littleEndianAt(Bytes bytes, uint64_t position, size_t width) {
  return ByteReader(bytesFrom(bytes, position)).littleEndian(width).value_or(0);
}

inline std::string_view textAt(Bytes bytes, uint64_t position, uint64_t count) {
  return ByteReader(bytesFrom(bytes, position)).text(count).value_or("");
}

/// The low `bits` bits of `value`, 1 to 64 of them, read as two's complement.
constexpr int64_t signExtended(uint64_t value, size_t bits) {
  return static_cast<int64_t>(value << (64 - bits)) >> (64 - bits);
}

} // namespace Util
