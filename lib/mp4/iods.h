// The initial object descriptor of ISO/IEC 14496-1, which names the profiles a movie needs.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

class IODS : public BoxOf<"iods", fullBox> {
public:
  using BoxOf::BoxOf;
  /// Descriptor 1, needing no capability of any kind.
  IODS() { overwrite(4, {"\x10\x07\x00\x4F\xFF\xFF\xFF\xFF\xFF", 9}); }

  MP4_FIELD(uint8_t, IODTypeTag, u8(4))
  MP4_FIELD(uint8_t, DescriptorTypeLength, u8(5))
  /// The id together with the six flag and reserved bits below it.
  MP4_FIELD(int16_t, ODID, u16(6))
  MP4_FIELD(uint8_t, ODProfileLevel, u8(8))
  MP4_FIELD(uint8_t, ODSceneLevel, u8(9))
  MP4_FIELD(uint8_t, ODAudioLevel, u8(10))
  MP4_FIELD(uint8_t, ODVideoLevel, u8(11))
  MP4_FIELD(uint8_t, ODGraphicsLevel, u8(12))

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
