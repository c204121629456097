// What the writer of a track learns from its packets' times: how unevenly they arrive, and the frame rate.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace KXSC {

/// When not 0, stands in for every measured jitter of the process.
extern std::atomic<uint64_t> veryUglyJitterOverride;

/// Estimates how far packets lag behind their own times, in ms. It rises at once and falls slowly.
class jitterTimer {
public:
  /// A packet of that time has arrived just now; gives the estimate.
  uint64_t addPack(uint64_t time);
  uint64_t addPack(uint64_t time, uint64_t arrivalMs);

private:
  struct Period {
    uint64_t arrivalMs = 0, time = 0;
    uint64_t peakBefore = 0; ///< The highest jitter of the period that ended here.
  };

  void startPeriod(uint64_t time, uint64_t arrivalMs);

  std::array<Period, 8> periods_;
  uint32_t counter_ = 0;
  uint64_t periodStart_ = 0;
  uint64_t peak_ = 0;
  uint64_t estimate_ = 120;
};

/// Measures the frame rate over a sliding window of a few seconds.
class frameRateCalculator {
public:
  /// True when there is a new estimate to publish. Times that do not increase are ignored.
  bool addTime(uint64_t time);
  /// Frames per 1000 s.
  uint64_t estimate() const { return estimate_; }

private:
  uint64_t rateOverLast(uint64_t frames) const;

  uint64_t count_ = 0;
  std::vector<uint64_t> times_;
  uint64_t estimate_ = 0;
  bool reported_ = false;
};

} // namespace KXSC
