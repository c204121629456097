// H.264 and H.265 over RTP (RFC 6184, RFC 7798): unit types, and init data from parameter sets that a peer sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace h265 {
class initData;
}

namespace RTP {

enum AvcType : uint8_t {
  kAvcIdr = 5,
  kAvcSei = 6,
  kAvcSps = 7,
  kAvcPps = 8,
  kAvcDelimiter = 9,
  kAvcFiller = 12,
  kAvcAggregate = 24,
  kAvcFragment = 28
};
enum HevcType : uint8_t { kHevcAggregate = 48, kHevcFragment = 49, kHevcContentInfo = 50 };

inline constexpr size_t kHevcHeaderSize = 2;
/// The flags of a fragment header.
inline constexpr uint8_t kFragmentStart = 0x80, kFragmentEnd = 0x40;

constexpr uint8_t avcType(uint8_t firstByte) { return firstByte & 0x1F; }

/// Whether the unit has that type and a size that makes sense for it.
bool isAvcSps(std::string_view unit);
bool isAvcPps(std::string_view unit);
/// The avcC payload for two units that pass those tests.
std::string makeAvcc(std::string_view sps, std::string_view pps);

/// Adds a VPS, SPS or PPS. A type that has more distinct sets than there are ids starts over with the new one.
void addHevcParameterSet(h265::initData &sets, const std::string &unit);

} // namespace RTP
