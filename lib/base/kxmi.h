// The markers of the packed value encoding (KXMI), for those who write it and those who read it.
#pragma once

#include <cstdint>
#include <string_view>

namespace KXSC {

/// The first byte of a packed value.
enum PackedType : uint8_t {
  PackedInt = 0x01,
  PackedString = 0x02,
  PackedNull = 0x03,
  PackedDouble = 0x04,
  PackedArray = 0x0A,
  PackedObject = 0xE0,
  PackedAltObject = 0xFF, ///< Read as an object by everything but `Scan::isObject`; never written.
};

/// Closes an object or an array.
inline constexpr std::string_view kPackedEnd{"\0\0\xEE", 3};

} // namespace KXSC
