// The samples that one movie fragment holds of one track, for access in any order.
#pragma once

#include "mp4/containers.h"
#include "mp4/fragment_boxes.h"
#include "mp4/run_list.h"
#include "mp4/sample.h"

namespace MP4 {

/// Keeps no reference to the boxes. Its memory follows the records that the runs hold, not the counts they claim.
class FragmentIndex {
public:
  /// How far the reading of a track has come.
  struct Cursor {
    uint64_t position = 0;
    /// The position counts from a base that is only given with each request.
    bool relative = false;
    SampleClock clock;
  };

  /// Adds the runs of a "traf", whose data offsets count from `base`; gives the end of their data and time.
  Cursor add(const TRAF &traf, const TREX *defaults, Cursor base, uint64_t timeScale);

  uint64_t size() const { return size_; }

  /// Below `size()`. All but `timeOffset` is filled in.
  Sample at(uint64_t index, uint64_t base, uint64_t timeScale);

private:
  /// Samples that are alike and follow each other.
  struct Run {
    uint64_t firstSample;
    Cursor start;
    trunSampleInformation info;
  };

  void addSamples(uint32_t count, trunSampleInformation info, Cursor &cursor, uint64_t timeScale);

  RunList<Run> runs_;
  uint64_t size_ = 0;
};

} // namespace MP4
