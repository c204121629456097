// Fixed-width numbers and bit fields at a byte pointer. Nothing needs alignment and nothing is
// bounds-checked: untrusted bytes go through ByteReader.
#pragma once

#include "base/byte_reader.h"
#include "base/byte_writer.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Bit {

inline uint64_t loadBigEndian(const void *p, size_t width) { return *Util::ByteReader(p, width).bigEndian(width); }
inline uint64_t loadLittleEndian(const void *p, size_t width) {
  return *Util::ByteReader(p, width).littleEndian(width);
}

inline uint16_t btohs(const void *p) { return static_cast<uint16_t>(loadBigEndian(p, 2)); }
inline uint32_t btoh24(const void *p) { return static_cast<uint32_t>(loadBigEndian(p, 3)); }
inline uint32_t btohl(const void *p) { return static_cast<uint32_t>(loadBigEndian(p, 4)); }
inline uint64_t btoh40(const void *p) { return loadBigEndian(p, 5); }
inline uint64_t btoh48(const void *p) { return loadBigEndian(p, 6); }
inline uint64_t btoh56(const void *p) { return loadBigEndian(p, 7); }
inline uint64_t btohll(const void *p) { return loadBigEndian(p, 8); }
inline float btohf(const void *p) { return std::bit_cast<float>(btohl(p)); }
inline double btohd(const void *p) { return std::bit_cast<double>(btohll(p)); }
inline uint16_t btohs_le(const void *p) { return static_cast<uint16_t>(loadLittleEndian(p, 2)); }
inline uint32_t btohl_le(const void *p) { return static_cast<uint32_t>(loadLittleEndian(p, 4)); }

inline void htobs(void *p, uint16_t value) { Util::storeBigEndian(p, value, 2); }
inline void htob24(void *p, uint32_t value) { Util::storeBigEndian(p, value, 3); }
inline void htobl(void *p, uint32_t value) { Util::storeBigEndian(p, value, 4); }
inline void htob40(void *p, uint64_t value) { Util::storeBigEndian(p, value, 5); }
inline void htob48(void *p, uint64_t value) { Util::storeBigEndian(p, value, 6); }
inline void htob56(void *p, uint64_t value) { Util::storeBigEndian(p, value, 7); }
inline void htobll(void *p, uint64_t value) { Util::storeBigEndian(p, value, 8); }
inline void htobf(void *p, float value) { htobl(p, std::bit_cast<uint32_t>(value)); }
inline void htobd(void *p, double value) { htobll(p, std::bit_cast<uint64_t>(value)); }
inline void htobs_le(void *p, uint16_t value) { Util::storeLittleEndian(p, value, 2); }
inline void htobl_le(void *p, uint32_t value) { Util::storeLittleEndian(p, value, 4); }

/// The `count` bits from bit `offset` on; bit 0 is the most significant bit of the first byte.
/// Of more than 64 bits the last 64 are returned.
uint64_t getMSB(const void *p, size_t offset, size_t count);
/// Stores the low `count` bits of `value` there, and leaves the bits around them alone.
void setMSB(void *p, size_t offset, size_t count, uint64_t value);

} // namespace Bit
