// The CRC-32 of MPEG sections and Ogg pages: polynomial 0x04C11DB7, not reflected, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace checksum {

/// The register after feeding it the bytes.
uint32_t crc32Register(uint32_t crc, const char *data, size_t len);

/// The same with the register's bytes reversed, going in and coming out, so that calls can be chained.
inline uint32_t crc32(uint32_t init, const char *data, size_t len) {
  return __builtin_bswap32(crc32Register(__builtin_bswap32(init), data, len));
}

} // namespace checksum
