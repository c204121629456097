// AV1: the headers of Open Bitstream Units, enough to walk a temporal unit and find key frames.
#pragma once

#include <cstdint>
#include <string>

namespace AV1 {

/// A view of the first OBU in a buffer. One that does not fit is invalid, and its sizes are 0.
class OBU {
public:
  OBU(const void *bytes, size_t len) { init(bytes, len); }
  /// Points the view at other bytes.
  void init(const void *bytes, size_t len);

  explicit operator bool() const { return data != nullptr; }
  size_t getSize() const { return headerSize + payloadSize; }
  /// Includes the extension byte and the size field.
  size_t getHeaderSize() const { return headerSize; }
  size_t getPayloadSize() const { return payloadSize; }
  std::string getType() const;
  /// True when this OBU begins a shown key frame of the base temporal layer.
  bool isKeyframe() const;
  std::string toString() const;

private:
  const uint8_t *data = nullptr;
  size_t payloadSize = 0;
  size_t headerSize = 0;
};

/// The value as an unsigned LEB128 number.
std::string leb128(uint64_t value);

} // namespace AV1
