// The samples that a track's sample tables describe, for access in any order.
#pragma once

#include "mp4/containers.h"
#include "mp4/run_list.h"
#include "mp4/sample.h"

namespace MP4 {

/// Keeps no reference to the boxes. Its memory follows the entries that the tables hold, not the counts they claim.
class TableIndex {
public:
  TableIndex() = default;
  /// Only video has keyframes.
  TableIndex(const STBL &stbl, uint64_t timeScale, bool isVideo);

  /// Ends before the first sample that has no size or no chunk.
  uint64_t size() const { return size_; }
  /// Why the samples cannot be placed, which leaves none; empty for sound tables.
  std::string_view fault() const { return fault_; }
  /// The decode time at which the last sample ends.
  uint64_t endTicks() const { return endTicks_; }

  /// Below `size()`. All but `timeOffset` is filled in.
  Sample at(uint64_t index);

private:
  struct TimeRun {
    uint64_t firstSample;
    SampleClock start;
    uint32_t duration;
  };
  struct OffsetRun {
    uint32_t firstSample;
    int32_t offset;
  };
  struct ChunkRun {
    uint64_t firstSample;
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
  };
  /// From one keyframe to the next.
  struct KeyRun {
    uint64_t firstSample;
  };
  enum class Keys { None, Listed, All };

  void readSizes(const STBL &stbl);
  void readChunkOffsets(const STBL &stbl);
  std::string_view readChunks(const STBL &stbl);
  void readTimes(const STBL &stbl);
  void readOffsets(const STBL &stbl);
  void readKeys(const STBL &stbl);
  uint64_t bytesBefore(uint64_t sample);

  uint64_t timeScale_ = 0;
  uint64_t size_ = 0;
  uint64_t endTicks_ = 0;
  std::string_view fault_;

  /// The running total of the listed sizes, from 0 on; the samples after those have the common size.
  PositionList sizeTotals_;
  uint32_t commonSize_ = 0;
  PositionList chunkOffsets_;
  RunList<ChunkRun> chunks_;
  RunList<TimeRun> times_;
  RunList<OffsetRun> offsets_;
  Keys keyKind_ = Keys::None;
  RunList<KeyRun> keys_;
};

} // namespace MP4
