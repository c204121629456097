#include "ts/checksum.h"

#include <array>

namespace checksum {
namespace {

constexpr auto kTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < table.size(); ++byte) {
    uint32_t crc = byte << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc << 1 ^ (crc >> 31 ? 0x04C11DB7 : 0);
    table[byte] = crc;
  }
  return table;
}();

} // namespace

uint32_t crc32Register(uint32_t crc, const char *data, size_t len) {
  for (size_t i = 0; i < len; ++i) crc = crc << 8 ^ kTable[crc >> 24 ^ static_cast<uint8_t>(data[i])];
  return crc;
}

} // namespace checksum
