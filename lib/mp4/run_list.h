// Runs of samples that have something in common, found by sample number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace MP4 {

/// A `Run` lasts from its `firstSample` to that of the next one. The first starts at sample 0; the last has no end.
template <class Run>
class RunList {
public:
  /// Runs are added in order. One that turns out to hold no sample is dropped.
  void add(const Run &run) {
    if (!runs_.empty() && runs_.back().firstSample == run.firstSample) runs_.pop_back();
    runs_.push_back(run);
  }

  void reserve(size_t runs) { runs_.reserve(runs); }

  /// Constant time for a sample in or right after the run found last, else logarithmic. Needs at least one run.
  const Run &find(uint64_t sample) {
    if (!holds(last_, sample) && !holds(++last_, sample)) {
      last_ = std::ranges::upper_bound(runs_, sample, {}, &Run::firstSample) - runs_.begin() - 1;
    }
    return runs_[last_];
  }

private:
  bool holds(size_t run, uint64_t sample) const {
    return run < runs_.size() && runs_[run].firstSample <= sample &&
           (run + 1 == runs_.size() || sample < runs_[run + 1].firstSample);
  }

  std::vector<Run> runs_;
  size_t last_ = 0;
};

/// File positions in four bytes each: the upper half is kept only where it changes, which is every 4 GiB.
class PositionList {
public:
  void reserve(size_t count) { low_.reserve(count); }
  size_t size() const { return low_.size(); }

  void add(uint64_t position) {
    if (low_.empty() || (position ^ last_) >> 32) high_.add({low_.size(), position >> 32 << 32});
    low_.push_back(static_cast<uint32_t>(position));
    last_ = position;
  }

  uint64_t operator[](size_t index) { return high_.find(index).base + low_[index]; }

private:
  struct Run {
    uint64_t firstSample;
    uint64_t base;
  };

  std::vector<uint32_t> low_;
  RunList<Run> high_;
  uint64_t last_ = 0;
};

} // namespace MP4
