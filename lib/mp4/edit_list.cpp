/*
 * Prints an edit list and turns its stored media times into signed ones.
 */
#include "mp4/edit_list.h"

#include "mp4/printout.h"

namespace MP4 {

int64_t ELST::getSignedMediaTime(size_t index) const {
  const uint64_t time = getMediaTime(index);
  // A 4-byte time must become signed while still 32 bits wide: 0xFFFFFFFF then gives -1, where a
  // direct cast to 64 bits would give 4294967295.
  return timeSize() == 8 ? static_cast<int64_t>(time) : static_cast<int32_t>(time);
}

std::string ELST::toPrettyString(uint32_t indent) const {
  Printout out = Printout::ofFullBox(*this, indent, "[elst] Edit List Box");
  out.field("Count", getCount()).atLevel(2);
  for (size_t i = 0; i < getHeldCount(); ++i) {
    out.lineAt(1, "[Entry ", i, "] ")
        .field("SegmentDuration", getSegmentDuration(i))
        .field("MediaTime", getMediaTime(i))
        .field("MediaRateInteger", getMediaRateInteger(i))
        .field("MediaRateFraction", getMediaRateFraction(i));
  }
  return out.str();
}

} // namespace MP4
