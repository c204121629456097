// The samples that one movie fragment holds of one track, for access in any order.
#pragma once

#include "mp4/containers.h"
#include "mp4/fragment_boxes.h"
#include "mp4/run_list.h"
#include "mp4/sample.h"

namespace MP4 {

/// Keeps no reference to the boxes. It holds the records as the file has them, and for every so many of them where and
/// when they start; so its memory follows the size of the runs, not the counts they claim.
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
  /// Samples of one "trun" that follow each other: a few dozen that have records, or any number that have none.
  struct Run {
    uint64_t firstSample;
    Cursor start;
    /// Where the first sample's record lies in `records_`.
    size_t firstRecord;
    uint32_t trunFlags;
    /// Stands in for `defaults.sampleFlags` in the first sample.
    uint32_t firstSampleFlags;
    trunSampleInformation defaults;
  };

  void addRuns(const TRUN &trun, const TFHD &tfhd, const TREX *trex, Cursor &cursor, uint64_t timeScale);
  trunSampleInformation infoOf(const Run &run, uint64_t index) const;
  /// Moves `cursor` from one sample of the run to a later one.
  void advance(Cursor &cursor, const Run &run, uint64_t from, uint64_t to, uint64_t timeScale) const;

  RunList<Run> runs_;
  std::string records_;
  uint64_t size_ = 0;

  /// The sample after the one asked for last, and where it starts if it is in the same run.
  uint64_t nextIndex_ = 0;
  Cursor next_;
};

} // namespace MP4
