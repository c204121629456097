// The codec configuration boxes of audio sample entries: MPEG-4 audio and MP3, AC-3, and Opus.
#pragma once

#include "mp4/box_kinds.h"
#include "mp4/descriptors.h"

namespace KXSC {
class Meta;
}

namespace MP4 {

class ESDS : public BoxOf<"esds", fullBox> {
public:
  using BoxOf::BoxOf;
  ESDS() = default;
  /// AAC if there is init data, else MP3. The rates are in bits per second.
  ESDS(std::string_view init, uint32_t maxBitrate, uint32_t averageBitrate);
  ESDS(const KXSC::Meta &meta, size_t track);

  ESDescriptor getESDescriptor() const { return {payloadBytes(4).data(), payloadBytes(4).size()}; }
  bool isAAC() const { return getESDescriptor().getDecoderConfig().isAAC(); }
  std::string getCodec() const { return getESDescriptor().getDecoderConfig().getCodec(); }
  std::string getInitData() const { return getESDescriptor().getDecoderConfig().getSpecific().toString(); }

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// The AC3SpecificBox of ETSI TS 102 366.
class DAC3 : public BoxOf<"dac3"> {
public:
  using BoxOf::BoxOf;
  DAC3(uint32_t sampleRate, uint32_t channels);

  MP4_FIELD(uint8_t, SampleRateCode, u24(0).bits(23, 22))
  MP4_FIELD(uint8_t, BitStreamIdentification, u24(0).bits(21, 17))
  MP4_FIELD(uint8_t, BitStreamMode, u24(0).bits(16, 14))
  MP4_FIELD(uint8_t, AudioConfigMode, u24(0).bits(13, 11))
  MP4_FIELD(bool, LowFrequencyEffectsChannelOn, u24(0).bit(10))
  MP4_FIELD(uint8_t, FrameSizeCode, u24(0).bits(9, 4))

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// The fields of an Ogg "OpusHead" (RFC 7845), which is an "opus" track's init data, in big-endian order.
class DOPS : public BoxOf<"dOps"> {
public:
  using BoxOf::BoxOf;
  /// The input rate is always stored as 48000. A mapping table of the wrong length is dropped.
  explicit DOPS(std::string_view opusHead);

  std::string toInit() const;

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
