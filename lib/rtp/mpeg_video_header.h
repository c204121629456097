// The header in front of MPEG video in an RTP payload (RFC 2250, section 3.4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace RTP {

/// A view of four bytes. The setters only add bits to a cleared header.
class MPEGVideoHeader {
public:
  static constexpr size_t kSize = 4;
  /// How many bytes `getTotalLen` reads of a header with extensions.
  static constexpr size_t kSizeForTotalLen = 9;

  explicit MPEGVideoHeader(char *bytes) : data(reinterpret_cast<uint8_t *>(bytes)) {}

  void clear() { data[0] = data[1] = data[2] = data[3] = 0; }
  void setTempRef(uint16_t reference);
  void setPictureType(uint8_t type) { data[2] |= type & 7; }
  void setSequence() { data[2] |= kSequence; }
  void setBegin() { data[2] |= kBegin; }
  void setEnd() { data[2] |= kEnd; }

  /// With the MPEG-2 extensions that follow.
  uint16_t getTotalLen() const;
  std::string toString() const;

private:
  static constexpr uint8_t kSequence = 0x20, kBegin = 0x10, kEnd = 0x08;

  bool isExtended() const { return data[0] & 0x04; }

  uint8_t *data;
};

} // namespace RTP
