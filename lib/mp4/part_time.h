// A sample that waits its turn among those of all tracks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

namespace MP4 {

/// Times are in milliseconds.
struct PartTime {
  uint64_t time = 0;
  uint64_t duration = 0;
  /// The composition offset.
  int32_t offset = 0;
  size_t trackId = 0;
  /// The position in the file.
  uint64_t bpos = 0;
  uint32_t size = 0;
  /// The sample's number in its track.
  size_t index = 0;
  bool keyframe = false;

  bool operator<(const PartTime &other) const {
    return std::tie(time, trackId, bpos) < std::tie(other.time, other.trackId, other.bpos);
  }
};

} // namespace MP4
