/*
 * Keeps two running estimates from packet times in milliseconds. jitterTimer compares each packet
 * with a reference several periods old, raises its estimate at once, and lets startPeriod() bring
 * it down. frameRateCalculator keeps the latest times in a ring and measures over a window whose
 * length follows from its own previous estimate.
 */
#include "stream/kxsc_estimators.h"

#include "base/log.h"
#include "base/timing.h"

#include <algorithm>
#include <utility>

namespace KXSC {
namespace {

using Util::LogLevel;

constexpr uint64_t kPeriodMs = 2500;
constexpr uint64_t kSteepestFallMs = 500;
constexpr uint64_t kNotableRiseMs = 420;

constexpr size_t kRememberedTimes = 5000;
constexpr uint64_t kNotableRateChange = 3000;

/// Faster video is measured over relatively fewer frames, and reported less exactly.
uint64_t coarseness(uint64_t fps) { return fps < 65 ? 1 : fps < 500 ? 10 : 100; }

} // namespace

std::atomic<uint64_t> veryUglyJitterOverride{0};

uint64_t jitterTimer::addPack(uint64_t time) { return addPack(time, Util::bootMS()); }

uint64_t jitterTimer::addPack(uint64_t time, uint64_t arrivalMs) {
  if (const uint64_t forced = veryUglyJitterOverride.load(std::memory_order_relaxed)) return forced;
  if (!counter_) {
    // The first packet fills every slot, so there is a valid reference before the ring has gone
    // round.
    periods_.fill({arrivalMs, time});
    counter_ = 1;
    periodStart_ = time;
  }
  if (time >= periodStart_ + kPeriodMs) startPeriod(time, arrivalMs);

  // The slot after the current one is the next to be overwritten, and so the oldest.
  const Period &oldest = periods_[(counter_ + 1) % periods_.size()];
  // If 1040 ms went by while packet times advanced 1000, the jitter is 40. A packet that came
  // early wraps below zero, and the cast on the next line catches it.
  const uint64_t jitter = (arrivalMs - oldest.arrivalMs) - (time - oldest.time);
  if (static_cast<int64_t>(jitter) < 0) return estimate_;
  if (jitter > estimate_) {
    VESK_LOG_AT(jitter - estimate_ > kNotableRiseMs ? LogLevel::Info : LogLevel::High,
                "Jitter increased from %" PRIu64 " to %" PRIu64 " ms", estimate_, jitter);
    estimate_ = jitter;
  }
  peak_ = std::max(peak_, jitter);
  return estimate_;
}

void jitterTimer::startPeriod(uint64_t time, uint64_t arrivalMs) {
  periods_[++counter_ % periods_.size()] = {arrivalMs, time, std::exchange(peak_, 0)};
  periodStart_ = time;
  uint64_t sum = 0, highest = 0;
  for (const Period &period : periods_) {
    sum += period.peakBefore;
    highest = std::max(highest, period.peakBefore);
  }
  const uint64_t average = sum / periods_.size();
  // The highest peak counts double. With one peak of 80 and seven of 0 the average is 10 and this
  // gives 57, so an estimate of 120 becomes 88.
  uint64_t weighted = (average + 2 * highest) / 3 + 1;
  // The halving below makes the real fall at most 250 ms a period.
  if (estimate_ > weighted + kSteepestFallMs) weighted = estimate_ - kSteepestFallMs;
  estimate_ = (estimate_ + weighted) / 2;
  VESK_LOG(High,
           "Average peak %" PRIu64 "ms, highest peak %" PRIu64 "ms, weighted %" PRIu64 "ms. New jitter %" PRIu64 "ms",
           average, highest, weighted, estimate_);
}

uint64_t frameRateCalculator::rateOverLast(uint64_t frames) const {
  frames = std::min<uint64_t>(frames, kRememberedTimes);
  // addTime() accepts only increasing times, so the span is not zero for two frames or more. At 25
  // fps, 51 frames enclose 50 intervals over 2000 ms, which gives 25000.
  const uint64_t span = times_[(count_ - 1) % kRememberedTimes] - times_[(count_ - frames) % kRememberedTimes];
  return (frames - 1) * 1'000'000 / span;
}

bool frameRateCalculator::addTime(uint64_t time) {
  times_.resize(kRememberedTimes);
  if (count_ && times_[(count_ - 1) % kRememberedTimes] >= time) return false;
  times_[count_++ % kRememberedTimes] = time;
  if (count_ == 1) return false;
  if (!estimate_) estimate_ = rateOverLast(count_);

  const uint64_t old = estimate_, fps = old / 1000;
  // At 25 fps the window is 625 / 5 = 125 frames, or 5 seconds; at 100 fps it is 200 frames, or 2
  // seconds. It needs at least 2 frames to hold an interval.
  const uint64_t window = std::max<uint64_t>(fps * fps / (5 * coarseness(fps)), 2), step = 10 * coarseness(fps);
  if (count_ < window) {
    estimate_ = rateOverLast(count_);
    if (estimate_ != old) {
      VESK_LOG(DontEven, "FPS calculation %" PRIu64 "%%: %" PRIu64 " fpks", count_ * 100 / window, estimate_);
    }
    return false;
  }
  // Rounds to the nearest step: 23976 becomes 23980 with a step of 10.
  estimate_ = (rateOverLast(window) + step / 2) / step * step;
  // The first full window is reported even if the estimate did not change.
  if (!std::exchange(reported_, true)) {
    VESK_LOG(High, "Frame rate calculated: %" PRIu64 " fpks", estimate_);
    return true;
  }
  const uint64_t change = std::max(old, estimate_) - std::min(old, estimate_);
  if (!change) return false;
  // Whole milliseconds make a steady 23.976 fps flicker by one step on most frames, which is no news.
  const LogLevel level = change >= kNotableRateChange ? LogLevel::Info
                         : change > step              ? LogLevel::High
                                                      : LogLevel::Extreme;
  VESK_LOG_AT(level, "Frame rate change: %" PRIu64 " -> %" PRIu64 " fpks", old, estimate_);
  return true;
}

} // namespace KXSC
