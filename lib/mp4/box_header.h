// The size and type that open every box, read from bytes that may be cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace MP4 {

struct BoxHeader {
  static constexpr size_t kShort = 8;
  /// With a 64-bit size after the type.
  static constexpr size_t kLong = 16;

  /// Of the whole box, unchecked; 0 stands for "to the end of the file".
  uint64_t boxSize = 0;
  size_t headerSize = kShort;
  std::string_view type;

  /// Nothing if `bytes` end within the header.
  static std::optional<BoxHeader> parse(std::string_view bytes);

  /// Whether the size covers the header and lies within `available` bytes.
  bool fitsIn(uint64_t available) const { return boxSize >= headerSize && boxSize <= available; }
};

/// A box type from a file, fit for a log line.
std::string printableType(std::string_view type);

/// Why a walk over `children`, the payload of a box of type `parent`, cannot read them all: the first child that is
/// shorter than its own header, runs past the end of its parent, or, for the header of a track or of its medium, is
/// too short for its fields. Empty when each is whole.
std::string damagedChild(std::string_view children, std::string_view parent);

} // namespace MP4
