// One sample of a track, as the track reader describes it, and the clock that gives it its time.
#pragma once

#include <algorithm>
#include <cstdint>

namespace MP4 {

struct Sample {
  /// In the file. Neither is checked against the file's size.
  uint64_t position = 0;
  uint32_t size = 0;

  /// In ticks of the track's timescale, exactly as the file has them; no edit is applied.
  uint64_t decodeTicks = 0;
  uint32_t durationTicks = 0;
  int32_t offsetTicks = 0;

  /// The decode time and the composition offset in whole milliseconds.
  uint64_t time = 0;
  int32_t timeOffset = 0;

  bool keyframe = false;

  bool operator==(const Sample &) const = default;
};

/// The sum, or the largest value where that does not fit.
inline uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

/// Truncates; 0 without a timescale, and the largest value where the milliseconds do not fit.
inline uint64_t ticksToMs(uint64_t ticks, uint64_t timeScale) {
  if (timeScale == 0) return 0;
  if (ticks <= UINT64_MAX / 1000) return ticks * 1000 / timeScale;
  const uint64_t seconds = ticks / timeScale;
  if (seconds > UINT64_MAX / 1000) return UINT64_MAX;
  return saturatingAdd(seconds * 1000, ticks % timeScale * 1000 / timeScale);
}

/// The decode time of a sample, exact and in milliseconds.
///
/// A sample that would share its millisecond with the one before it moves on to the next millisecond, provided that a
/// tick falls exactly there. Later samples are not delayed for longer than it takes to catch up.
struct SampleClock {
  uint64_t ticks = 0;
  uint64_t ms = 0;

  static SampleClock at(uint64_t ticks, uint64_t timeScale) { return {ticks, ticksToMs(ticks, timeScale)}; }

  /// The clock `count` samples of `duration` ticks later, in constant time.
  SampleClock after(uint64_t count, uint32_t duration, uint64_t timeScale) const {
    if (count == 0) return *this;
    // A file may claim times beyond any clock. Both counts stop at their end instead of wrapping, so that a sample has
    // the same time however it was reached.
    uint64_t span = 0, end = 0;
    if (__builtin_mul_overflow(count, uint64_t{duration}, &span) || __builtin_add_overflow(ticks, span, &end))
      return {UINT64_MAX, UINT64_MAX};
    const SampleClock exact = at(end, timeScale);
    if (timeScale % 1000 == 0) return {exact.ticks, std::max(exact.ms, saturatingAdd(ms, count))};

    // Here no two milliseconds in a row have a tick of their own, so the moves cannot add up.
    const uint64_t next = saturatingAdd(ticksToMs(exact.ticks - duration, timeScale), 1);
    const bool nextHasTick = next % 1000 * timeScale % 1000 == 0;
    return {exact.ticks, nextHasTick ? std::max(exact.ms, next) : exact.ms};
  }
};

} // namespace MP4
