// The boxes that only hold other boxes.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

using MOOV = BoxOf<"moov", containerBox>;
using TRAK = BoxOf<"trak", containerBox>;
using TREF = BoxOf<"tref", containerBox>;
using EDTS = BoxOf<"edts", containerBox>;
using UDTA = BoxOf<"udta", containerBox>;
using MDIA = BoxOf<"mdia", containerBox>;
using MINF = BoxOf<"minf", containerBox>;
using GMHD = BoxOf<"gmhd", containerBox>;
using DINF = BoxOf<"dinf", containerBox>;
using STBL = BoxOf<"stbl", containerBox>;
using WAVE = BoxOf<"wave", containerBox>;
using MVEX = BoxOf<"mvex", containerBox>;
using MOOF = BoxOf<"moof", containerBox>;
using TRAF = BoxOf<"traf", containerBox>;
using MFRA = BoxOf<"mfra", containerBox>;

// Unlike the containers above, this one has a version and flags in front of its children, which
// therefore start at payload offset 4.
class META : public BoxOf<"meta", containerFullBox> {
public:
  using BoxOf::BoxOf;
  // Setting the flags makes the payload 4 bytes long, so that the first child lands behind them.
  META() { setFlags(0); }

  std::string toPrettyString(uint32_t indent = 0) const { return toPrettyCFBString(indent, "[meta] Meta Box"); }
};

/// A container with copies of these boxes.
template <class Container>
Container containerOf(const auto &...children) {
  // The fold appends from left to right, so the order of the arguments is the order in the file.
  // Inner containers must be complete before they are passed.
  Container container;
  (container.append(children), ...);
  return container;
}

} // namespace MP4
