// Writes the integers of binary formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Util {

/// Stores the low `width` bytes of `value`, at most 8.
inline void storeBigEndian(void *target, uint64_t value, size_t width) {
  for (size_t i = width; i-- > 0; value >>= 8) static_cast<uint8_t *>(target)[i] = static_cast<uint8_t>(value);
}

inline void storeLittleEndian(void *target, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i, value >>= 8) static_cast<uint8_t *>(target)[i] = static_cast<uint8_t>(value);
}

inline void appendBigEndian(std::string &out, uint64_t value, size_t width) {
  char bytes[sizeof value];
  storeBigEndian(bytes, value, width);
  out.append(bytes, width);
}

inline void appendLittleEndian(std::string &out, uint64_t value, size_t width) {
  char bytes[sizeof value];
  storeLittleEndian(bytes, value, width);
  out.append(bytes, width);
}

} // namespace Util
