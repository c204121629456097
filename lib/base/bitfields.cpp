/*
 * Both functions go byte by byte, taking what the byte still has or the field still needs, so a
 * field may start and end inside a byte.
 */
#include "base/bitfields.h"

#include <algorithm>

namespace Bit {

uint64_t getMSB(const void *p, size_t offset, size_t count) {
  const auto *byte = static_cast<const uint8_t *>(p) + offset / 8;
  uint64_t value = 0;
  for (size_t available = 8 - offset % 8; count; available = 8, ++byte) {
    const size_t taken = std::min(count, available);
    value = value << taken | (*byte >> (available - taken) & ((1u << taken) - 1));
    count -= taken;
  }
  return value;
}

void setMSB(void *p, size_t offset, size_t count, uint64_t value) {
  auto *byte = static_cast<uint8_t *>(p) + offset / 8;
  for (size_t available = 8 - offset % 8; count; available = 8, ++byte) {
    const size_t taken = std::min(count, available);
    count -= taken;
    // Shifting by 64 or more is undefined, so the bits of a field above its lowest 64 are written
    // as zeros.
    const uint64_t bits = count < 64 ? value >> count : 0;
    const unsigned mask = ((1u << taken) - 1) << (available - taken);
    *byte = static_cast<uint8_t>((*byte & ~mask) | (bits << (available - taken) & mask));
  }
}

} // namespace Bit
