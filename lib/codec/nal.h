// What H.264 and H.265 have in common: NAL units, their length prefixes and emulation prevention.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace nalu {

/// One NAL unit of a frame.
struct nalData {
  uint8_t nalType = 0;
  uint64_t nalSize = 0; ///< Without the length prefix.
};

/// The whole units of a frame with 4-byte prefixes, up to where fewer than six bytes are left.
std::deque<nalData> listUnits(const char *data, size_t len, uint8_t (*typeOf)(uint8_t firstByte));

/// Where the byte that holds the length of the unit prefixes lies in an avcC and in an hvcC record.
constexpr size_t kAvccPrefixSizeAt = 4, kHvccPrefixSizeAt = 21;
/// The length of the unit prefixes that a decoder configuration declares at `position`; 4 where it is too short.
size_t prefixSizeAt(std::string_view config, size_t position);

/// Whether prefixes of `prefixSize` bytes cut the frame into whole units, none of them empty, that fill it to its end
/// or leave fewer zero bytes than a prefix.
bool fillsFrame(std::string_view frame, size_t prefixSize);

/// Drops the 03 of every 00 00 03 that starts after the first two bytes.
std::string removeEmulationPrevention(const std::string &nal);

/// Inserts a 03 wherever two zero bytes are followed by a byte of 3 or less.
std::string addEmulationPrevention(const std::string &nal);

} // namespace nalu
