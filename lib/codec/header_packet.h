// What the header packets of Vorbis and Theora share: a type byte, the codec's name, and fields at fixed positions.
#pragma once

#include "base/byte_fields.h"

namespace Codec {

/// A view of bytes that the caller keeps alive. A field outside them reads as 0.
class HeaderPacket {
public:
  HeaderPacket(const char *data, uint32_t length) : headerData(data), headerLength(length) {}

  /// Big-endian.
  uint32_t getInt32(size_t pos) const { return Util::bigEndianAt(bytes(), pos, 4); }
  uint32_t getInt24(size_t pos) const { return Util::bigEndianAt(bytes(), pos, 3); }
  uint16_t getInt16(size_t pos) const { return Util::bigEndianAt(bytes(), pos, 2); }
  /// Whether the packet is at least that long.
  bool checkDataSize(uint32_t size) const { return headerLength >= size; }

protected:
  /// The type byte and the codec's name.
  static constexpr size_t kPreambleSize = 7;

  Util::Bytes bytes() const { return Util::asBytes(headerData, headerLength); }
  uint8_t typeByte() const { return Util::bigEndianAt(bytes(), 0, 1); }
  std::string_view codecName() const { return Util::textAt(bytes(), 1, kPreambleSize - 1); }

private:
  const char *headerData;
  uint32_t headerLength;
};

} // namespace Codec
