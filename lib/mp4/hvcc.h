// The H.265 decoder configuration record of ISO/IEC 14496-15. Its payload is the init data of an
// "HEVC" track.
#pragma once

#include "mp4/box_kinds.h"

namespace h265 {
struct metaInfo;
}

namespace MP4 {

/// The NAL units of one type, without start codes or length prefixes.
struct HVCCArrayEntry {
  bool arrayCompleteness = false;
  uint8_t nalUnitType = 0;
  std::deque<std::string> units;
};

class HVCC : public BoxOf<"hvcC"> {
public:
  using BoxOf::BoxOf;

  MP4_FIELD(uint8_t, ConfigurationVersion, u8(0))
  MP4_FIELD(uint8_t, GeneralProfileSpace, u8(1).bits(7, 6))
  MP4_FIELD(uint8_t, GeneralTierFlag, u8(1).bit(5))
  MP4_FIELD(uint8_t, GeneralProfileIdc, u8(1).bits(4, 0))
  MP4_FIELD(uint32_t, GeneralProfileCompatibilityFlags, u32(2))
  MP4_FIELD(uint64_t, GeneralConstraintIndicatorFlags, u48(6))
  MP4_FIELD(uint8_t, GeneralLevelIdc, u8(12))
  MP4_FIELD(uint16_t, MinSpatialSegmentationIdc, u16(13).belowReserved(12))
  MP4_FIELD(uint8_t, ParallelismType, u8(15).belowReserved(2))
  MP4_FIELD(uint8_t, ChromaFormat, u8(16).belowReserved(2))
  MP4_FIELD(uint8_t, BitDepthLumaMinus8, u8(17).belowReserved(3))
  MP4_FIELD(uint8_t, BitDepthChromaMinus8, u8(18).belowReserved(3))
  MP4_FIELD(int16_t, AverageFramerate, u16(19))
  MP4_FIELD(uint8_t, ConstantFramerate, u8(21).bits(7, 6))
  MP4_FIELD(uint8_t, NumberOfTemporalLayers, u8(21).bits(5, 3))
  MP4_FIELD(uint8_t, TemporalIdNested, u8(21).bit(2))
  MP4_FIELD(uint8_t, LengthSizeMinus1, u8(21).bits(1, 0))

  /// Ends before the first unit that is cut short.
  std::deque<HVCCArrayEntry> getArrays() const;
  void setArrays(const std::deque<HVCCArrayEntry> &arrays);

  using Box::setPayload;

  /// Every unit of every array, each behind a 4-byte start code.
  std::string asAnnexB() const;

  /// What the first SPS says of the stream.
  h265::metaInfo getMetaInfo() const;

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
