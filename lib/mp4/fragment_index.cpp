/*
 * Indexes the samples of movie fragments so that one can be looked up by number. Adding copies the
 * raw records into one string and cuts them into runs, each with the cursor at its start; a lookup
 * finds the run and steps from there. Both share infoOf and advance, so they agree on where a
 * sample lies. A lookup keeps its cursor for the next one, so at() changes the object.
 */
#include "mp4/fragment_index.h"

namespace MP4 {
namespace {

/// The most steps that any sample is away from the start of its run.
constexpr uint64_t kRecordsPerRun = 64;

void pass(FragmentIndex::Cursor &cursor, uint64_t count, const trunSampleInformation &info, uint64_t timeScale) {
  cursor.position += count * info.sampleSize;
  cursor.clock = cursor.clock.after(count, info.sampleDuration, timeScale);
}

} // namespace

FragmentIndex::Cursor FragmentIndex::add(const TRAF &traf, const TREX *defaults, Cursor base, uint64_t timeScale) {
  const auto tfhd = traf.getChild<TFHD>();
  Cursor cursor = base;
  for (const TRUN &trun : traf.getChildren<TRUN>()) {
    // The offset is signed and counts from the base, not from the previous run: 0xFFFFFFF0 means
    // 16 bytes before it. Without an offset, the data goes on where the last run ended. The clock
    // runs on either way.
    if (trun.has(TRUN::DataOffset)) cursor.position = base.position + static_cast<int32_t>(trun.getDataOffset());
    addRuns(trun, tfhd, defaults, cursor, timeScale);
  }
  return cursor;
}

void FragmentIndex::addRuns(const TRUN &trun, const TFHD &tfhd, const TREX *trex, Cursor &cursor, uint64_t timeScale) {
  const size_t recordSize = TRUN::recordSize(trun.getFlags());
  const std::string_view records = trun.getRecords();
  // With records, the bytes present decide the count, not the number the box claims.
  const auto count = static_cast<uint32_t>(recordSize ? records.size() / recordSize : trun.getSampleInformationCount());
  if (count == 0) return;

  // Only the first sample's defaults can differ from those of the last, in its flags.
  const trunSampleInformation defaults = trun.getDefaults(count - 1, &tfhd, trex);
  uint32_t firstFlags = trun.has(TRUN::FirstSampleFlags) ? trun.getFirstSampleFlags() : defaults.sampleFlags;
  records_ += records;
  // Cuts 150 samples with records into runs of 64, 64 and 22. Samples without records become one
  // run, however many they are. After the first pass firstFlags falls back to the default, so the
  // special flags reach one sample only.
  for (const uint64_t end = size_ + count; size_ < end; firstFlags = defaults.sampleFlags) {
    const Run run{size_, cursor, records_.size() - (end - size_) * recordSize, trun.getFlags(), firstFlags, defaults};
    runs_.add(run);
    size_ = recordSize ? std::min(end, size_ + kRecordsPerRun) : end;
    advance(cursor, run, run.firstSample, size_, timeScale);
  }
}

trunSampleInformation FragmentIndex::infoOf(const Run &run, uint64_t index) const {
  trunSampleInformation defaults = run.defaults;
  if (index == run.firstSample) defaults.sampleFlags = run.firstSampleFlags;
  const size_t record = run.firstRecord + (index - run.firstSample) * TRUN::recordSize(run.trunFlags);
  return TRUN::readRecord(std::string_view(records_).substr(record), run.trunFlags, defaults);
}

void FragmentIndex::advance(Cursor &cursor, const Run &run, uint64_t from, uint64_t to, uint64_t timeScale) const {
  // If neither duration nor size is in the records, the samples advance the cursor equally and one
  // multiplication covers them.
  const uint64_t alike = run.trunFlags & (TRUN::SampleDuration | TRUN::SampleSize) ? 1 : to - from;
  for (; from < to; from += alike) pass(cursor, alike, infoOf(run, from), timeScale);
}

Sample FragmentIndex::at(uint64_t index, uint64_t base, uint64_t timeScale) {
  const Run &run = runs_.find(index);
  // Restarts at the run's start unless the kept cursor lies inside this run and not past the
  // sample. After at(10), at(12) steps over one sample, while at(5) starts again. A cursor exactly
  // at the run's first sample is dropped too, since this run may have its own data offset.
  if (nextIndex_ <= run.firstSample || nextIndex_ > index) {
    nextIndex_ = run.firstSample;
    next_ = run.start;
  }
  advance(next_, run, nextIndex_, index, timeScale);

  const trunSampleInformation info = infoOf(run, index);
  const Sample sample{
      .position = (next_.relative ? base : 0) + next_.position,
      .size = info.sampleSize,
      .decodeTicks = next_.clock.ticks,
      .durationTicks = info.sampleDuration,
      .offsetTicks = static_cast<int32_t>(info.sampleOffset),
      .time = next_.clock.ms,
      .keyframe = !(info.sampleFlags & SampleFlag::kNonSync),
  };
  pass(next_, 1, info, timeScale);
  nextIndex_ = index + 1;
  return sample;
}

} // namespace MP4
