// The three header packets of a Vorbis I stream.
#pragma once

#include "codec/header_packet.h"

#include <bit>
#include <deque>
#include <string>

namespace vorbis {

struct mode {
  bool blockFlag = false; ///< Set for the long block.
  uint16_t windowType = 0;
  uint16_t transformType = 0;
  uint8_t mapping = 0;
};

/// The number of bits needed to write `value`.
constexpr unsigned ilog(uint32_t value) { return std::bit_width(value); }

/// The low 2, 3 or 4 bytes in reverse order.
constexpr uint64_t reverseByte16(uint64_t value) { return __builtin_bswap64(value) >> 48; }
constexpr uint64_t reverseByte24(uint64_t value) { return __builtin_bswap64(value) >> 40; }
constexpr uint64_t reverseByte32(uint64_t value) { return __builtin_bswap64(value) >> 32; }

class header : public Codec::HeaderPacket {
public:
  enum Type : uint8_t { Identification = 1, Comment = 3, Setup = 5 };

  using HeaderPacket::HeaderPacket;

  bool isHeader() const { return codecName() == "vorbis"; }
  int getHeaderType() const { return typeByte(); }
  /// Checks an identification header for sanity; comment and setup headers pass unchecked.
  bool validate() const;

  /// Fields of the identification header; 0 in any other packet.
  uint32_t getVorbisVersion() const { return identity(7, 4); }
  uint8_t getAudioChannels() const { return identity(11, 1); }
  uint32_t getAudioSampleRate() const { return identity(12, 4); }
  uint32_t getBitrateMaximum() const { return identity(16, 4); }
  uint32_t getBitrateNominal() const { return identity(20, 4); }
  uint32_t getBitrateMinimum() const { return identity(24, 4); }
  /// The base-2 exponents of the short and the long block size.
  uint8_t getBlockSize0() const { return identity(28, 1) & 0x0F; }
  uint8_t getBlockSize1() const { return identity(28, 1) >> 4; }
  uint8_t getFramingFlag() const { return identity(29, 1); }

  /// The modes of a setup header, given the stream's channel count. Empty for one that is malformed or cut short.
  std::deque<mode> readModeDeque(uint8_t channels) const;

  std::string toPrettyString(size_t indent = 0) const;

private:
  uint32_t identity(size_t pos, size_t width) const {
    return typeByte() == Identification ? Util::littleEndianAt(bytes(), pos, width) : 0;
  }
};

/// Looks at the codec's name, not at the packet type.
inline bool isHeader(const char *data, uint32_t length) { return header(data, length).isHeader(); }

} // namespace vorbis
