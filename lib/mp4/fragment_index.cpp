#include "mp4/fragment_index.h"

namespace MP4 {

FragmentIndex::Cursor FragmentIndex::add(const TRAF &traf, const TREX *defaults, Cursor base, uint64_t timeScale) {
  const auto tfhd = traf.getChild<TFHD>();
  Cursor cursor = base;
  for (const TRUN &trun : traf.getChildren<TRUN>()) {
    if (trun.has(TRUN::DataOffset)) cursor.position = base.position + static_cast<int32_t>(trun.getDataOffset());
    if (trun.hasRecords()) {
      for (const auto &info : trun.getHeldSamples(&tfhd, defaults)) addSamples(1, info, cursor, timeScale);
    } else if (const uint32_t count = trun.getSampleInformationCount()) {
      // Only the first sample can differ from the rest, in its flags.
      addSamples(1, trun.getSampleInformation(0, &tfhd, defaults), cursor, timeScale);
      addSamples(count - 1, trun.getSampleInformation(1, &tfhd, defaults), cursor, timeScale);
    }
  }
  return cursor;
}

void FragmentIndex::addSamples(uint32_t count, trunSampleInformation info, Cursor &cursor, uint64_t timeScale) {
  runs_.add({size_, cursor, info});
  size_ += count;
  cursor.position += uint64_t{count} * info.sampleSize;
  cursor.clock = cursor.clock.after(count, info.sampleDuration, timeScale);
}

Sample FragmentIndex::at(uint64_t index, uint64_t base, uint64_t timeScale) {
  const auto &[firstSample, start, info] = runs_.find(index);
  const SampleClock clock = start.clock.after(index - firstSample, info.sampleDuration, timeScale);
  return {
      .position = (start.relative ? base : 0) + start.position + (index - firstSample) * info.sampleSize,
      .size = info.sampleSize,
      .decodeTicks = clock.ticks,
      .durationTicks = info.sampleDuration,
      .offsetTicks = static_cast<int32_t>(info.sampleOffset),
      .time = clock.ms,
      .keyframe = !(info.sampleFlags & SampleFlag::kNonSync),
  };
}

} // namespace MP4
