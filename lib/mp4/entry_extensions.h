// The small boxes that may follow the codec configuration in a sample entry.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

/// The part of the picture that is meant to be seen, in fractions.
class CLAP : public BoxOf<"clap"> {
public:
  using BoxOf::BoxOf;
  CLAP() { growTo(32); }

  MP4_FIELD(uint32_t, CleanApertureWidthN, u32(0))
  MP4_FIELD(uint32_t, CleanApertureWidthD, u32(4))
  MP4_FIELD(uint32_t, CleanApertureHeightN, u32(8))
  MP4_FIELD(uint32_t, CleanApertureHeightD, u32(12))
  MP4_FIELD(uint32_t, HorizOffN, u32(16))
  MP4_FIELD(uint32_t, HorizOffD, u32(20))
  MP4_FIELD(uint32_t, VertOffN, u32(24))
  MP4_FIELD(uint32_t, VertOffD, u32(28))

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// The shape of a pixel.
class PASP : public BoxOf<"pasp"> {
public:
  using BoxOf::BoxOf;
  explicit PASP(uint32_t hSpacing = 1, uint32_t vSpacing = 1);

  MP4_FIELD(uint32_t, HSpacing, u32(0))
  MP4_FIELD(uint32_t, VSpacing, u32(4))

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// How many fields a frame has, and which comes first.
class FIEL : public BoxOf<"fiel"> {
public:
  using BoxOf::BoxOf;

  MP4_FIELD(uint8_t, Total, u8(0))
  MP4_FIELD(uint8_t, Order, u8(1))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class BTRT : public BoxOf<"btrt"> {
public:
  using BoxOf::BoxOf;

  MP4_FIELD(uint32_t, DecodingBufferSize, u32(0))
  MP4_FIELD(uint32_t, MaxBitrate, u32(4))
  MP4_FIELD(uint32_t, AverageBitrate, u32(8))

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
