// The codec configuration boxes of AV1, VP8 and VP9. Those of H.264 and H.265 are in avcc.h and hvcc.h.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

/// Its payload is the init data of an "AV1" track.
class AV1C : public BoxOf<"av1C"> {
public:
  using BoxOf::BoxOf;
  /// Only the marker and version 1.
  AV1C() { set(u8(0), 0x81); }

  using Box::setPayload;

  std::string toPrettyString(uint32_t indent = 0) const;
};

class VPCC : public BoxOf<"vpcC", fullBox> {
public:
  using BoxOf::BoxOf;
  /// Declares 8-bit 4:2:0 pictures of unspecified colour.
  VPCC();

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
