// The edit list, which places a track's media on the movie's timeline.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

/// The entry accessors neither consult nor change the count.
class ELST : public BoxOf<"elst", fullBox> {
public:
  using BoxOf::BoxOf;
  ELST() { setFlags(0); }

  MP4_FIELD(uint32_t, Count, u32(4))
  /// In ticks of the movie.
  MP4_ENTRY_FIELD(uint64_t, SegmentDuration, raw(entry(index), timeSize()))
  /// In ticks of the media, and unsigned as stored: see `getSignedMediaTime`.
  MP4_ENTRY_FIELD(uint64_t, MediaTime, raw(entry(index) + timeSize(), timeSize()))
  MP4_ENTRY_FIELD(uint16_t, MediaRateInteger, u16(entry(index) + 2 * timeSize()))
  MP4_ENTRY_FIELD(uint16_t, MediaRateFraction, u16(entry(index) + 2 * timeSize() + 2))

  /// -1 for an empty edit, during which the track shows nothing.
  int64_t getSignedMediaTime(size_t index) const;

  /// The count, less the entries that are missing from the box.
  size_t getHeldCount() const { return entriesHeld(getCount(), entry(0), entry(1) - entry(0)); }

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  size_t timeSize() const { return getVersion() == 1 ? 8 : 4; }
  size_t entry(size_t index) const { return 8 + (2 * timeSize() + 4) * index; }
};

} // namespace MP4
