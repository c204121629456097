// Where AAC frames go in time. Times in ms are too coarse for AAC, whose frames must follow each other without a gap,
// so a frame goes to the nearest place on the grid of its frame length. Frames whose times wander, or come from a
// clock that runs a little fast, may meet on one place, and a player cannot tell such frames apart. Which of them keeps
// the place, and where the other goes, depends only on the times of the frames around them in the track, never on what
// a connection sent before: a segment comes out the same on whatever connection, and in whatever order, it is fetched.
#pragma once

#include "stream/kxsc_meta.h"

#include <span>

namespace Vesk {

struct AacGrid {
  uint32_t sampleRate = 0;
  /// Samples in each frame.
  uint32_t frameSamples = 1024;
};

/// Frames whose places can bear on each other's lie at most this many places of the grid apart.
inline constexpr uint64_t kPlacesThatMatter = 3;

/// The PTS, in 90 kHz ticks, of frame `at` of `times`: the decoding times in ms of consecutive frames of one track, in
/// order. They must hold every frame that lies within `kPlacesThatMatter` places of that frame's own, and may hold
/// more.
///
/// A frame takes the place nearest to it when that is its own. Of two frames that meet on one, one goes to the place
/// beside it when no frame lies there; otherwise the nearer keeps it and the other its own time, which lies between
/// its neighbours' places. So a late or early frame moves only itself, and no frame's PTS is at or before that of the
/// one before it.
uint64_t aacFramePlace(const AacGrid &grid, std::span<const uint64_t> times, size_t at);

/// Places the frames of one AAC track as they are packed, finding the frames around each in the track's index.
class AacFramePlaces {
public:
  explicit AacFramePlaces(AacGrid grid = {}) : grid(grid) {}

  /// The PTS of the frame of `track` at `time`. A frame that the index does not hold goes to its nearest place.
  uint64_t ticks(const KXSC::Meta &meta, size_t track, uint64_t time);

private:
  std::optional<size_t> partAt(const KXSC::Meta &meta, size_t track, uint64_t time) const;

  AacGrid grid;
  /// The part placed last, and its time: the next frame is nearly always the part behind it.
  std::optional<std::pair<size_t, uint64_t>> last;
  /// Kept for its capacity.
  std::vector<uint64_t> around;
};

} // namespace Vesk
