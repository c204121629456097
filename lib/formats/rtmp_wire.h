// The numbers of the chunk format that its reader and its writer must agree on. Not for callers.
#pragma once

#include <cstdint>

namespace RTMPStream {

/// In the 24-bit time field: the time follows the header in 32 bits.
inline constexpr uint32_t kExtendedTime = 0xFFFFFF;
/// Chunk stream ids from here on are stored behind the first byte, less this number.
inline constexpr uint32_t kFirstLongId = 64;

} // namespace RTMPStream
