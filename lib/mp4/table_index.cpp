/*
 * Turns a track's sample tables into run lists and running totals, from which the position, size,
 * times and keyframe flag of a sample are looked up. The constructor reads the sizes first, then
 * spreads the samples over the chunks, which may shorten the track or reject it. Only then does it
 * read the times and offsets, which stop at the size that remains. A lookup finds the run for the
 * sample in each list and computes the rest.
 */
#include "mp4/table_index.h"

#include "mp4/sample_tables.h"

namespace MP4 {

TableIndex::TableIndex(const STBL &stbl, uint64_t timeScale, bool isVideo) : timeScale_(timeScale) {
  readSizes(stbl);
  if (size_ == 0) return;
  readChunkOffsets(stbl);
  fault_ = readChunks(stbl);
  if (!fault_.empty()) size_ = 0;
  // Tables without a fault can still place no sample, for instance when there are no chunk
  // offsets, and `size_ - 1` below would then wrap around.
  if (size_ == 0) return;

  readTimes(stbl);
  readOffsets(stbl);
  if (isVideo) readKeys(stbl);
  const Sample last = at(size_ - 1);
  endTicks_ = last.decodeTicks + last.durationTicks;
}

void TableIndex::readSizes(const STBL &stbl) {
  const auto stsz = stbl.getChild<STSZ>();
  const uint32_t listed = stsz.getHeldCount();
  commonSize_ = stsz.getSampleSize();
  // With a common size the box need not list anything, so the claimed count is taken.
  size_ = commonSize_ ? stsz.getSampleCount() : listed;
  uint64_t total = 0;
  sizeTotals_.reserve(size_t{listed} + 1);
  // The leading 0 makes element n the bytes before sample n: sizes 10, 20 and 5 give 0, 10, 30 and
  // 35.
  sizeTotals_.add(total);
  for (uint32_t i = 0; i < listed; ++i) sizeTotals_.add(total += stsz.getEntrySize(i));
}

void TableIndex::readChunkOffsets(const STBL &stbl) {
  const auto copy = [&](const auto &table) {
    const uint32_t count = table.getHeldCount();
    chunkOffsets_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) chunkOffsets_.add(table.getChunkOffset(i));
  };
  if (const auto co64 = stbl.getChild<CO64>()) {
    copy(co64);
  } else {
    copy(stbl.getChild<STCO>());
  }
}

std::string_view TableIndex::readChunks(const STBL &stbl) {
  const auto stsc = stbl.getChild<STSC>();
  const uint32_t count = stsc.getHeldCount();
  if (count == 0) return "its sample-to-chunk table is empty";

  ChunkRun run{};
  // The samples up to a chunk, of which only those in chunks that have an offset count.
  const auto samplesBefore = [&](uint64_t chunk) {
    const uint64_t end = std::clamp<uint64_t>(chunkOffsets_.size(), run.firstChunk, chunk);
    return std::min(size_, run.firstSample + (end - run.firstChunk) * run.samplesPerChunk);
  };
  for (uint32_t i = 0; i < count; ++i) {
    const STSCEntry entry = stsc.getSTSCEntry(i);
    // The table counts chunks from 1 but `run` from 0, so this also refuses a first chunk of 0. It
    // keeps the bounds of the clamp above in order, too.
    if (entry.firstChunk <= run.firstChunk) return "its sample-to-chunk table is out of order";
    run = {samplesBefore(entry.firstChunk - 1), entry.firstChunk - 1, entry.samplesPerChunk};
    chunks_.add(run);
  }
  if (run.samplesPerChunk == 0) return "its last chunks hold no samples";
  // With 5 offsets, 3 samples per chunk from chunk 1 and 2 from chunk 3, the last run starts at
  // sample 6 and the track ends at 6 + 3 * 2 = 12, or earlier if fewer samples have sizes.
  size_ = samplesBefore(UINT32_MAX);
  return {};
}

void TableIndex::readTimes(const STBL &stbl) {
  const auto stts = stbl.getChild<STTS>();
  TimeRun run{};
  times_.reserve(stts.getHeldCount());
  // A run of zero duration comes first, so that a lookup has something to find when the table is
  // empty.
  times_.add(run);
  for (uint32_t i = 0, count = stts.getHeldCount(); i < count && run.firstSample < size_; ++i) {
    const STTSEntry entry = stts.getSTTSEntry(i);
    run.duration = entry.sampleDelta;
    times_.add(run);
    run.firstSample += entry.sampleCount;
    run.start = run.start.after(entry.sampleCount, entry.sampleDelta, timeScale_);
  }
}

void TableIndex::readOffsets(const STBL &stbl) {
  const auto ctts = stbl.getChild<CTTS>();
  uint64_t firstSample = 0;
  offsets_.reserve(ctts.getHeldCount());
  offsets_.add({});
  for (uint32_t i = 0, count = ctts.getHeldCount(); i < count && firstSample < size_; ++i) {
    const CTTSEntry entry = ctts.getCTTSEntry(i);
    // The cast loses nothing: `firstSample` is below `size_`, which never exceeds the 32-bit
    // sample count.
    offsets_.add({static_cast<uint32_t>(firstSample), entry.sampleOffset});
    firstSample += entry.sampleCount;
  }
}

void TableIndex::readKeys(const STBL &stbl) {
  const auto stss = stbl.getChild<STSS>();
  // Without the table every sample is a keyframe; with an empty one, only the first is.
  keyKind_ = stss ? Keys::Listed : Keys::All;
  std::vector<uint32_t> numbers(stss.getHeldCount());
  for (uint32_t i = 0; i < numbers.size(); ++i) numbers[i] = stss.getSampleNumber(i);
  std::ranges::sort(numbers);

  // The first sample counts as a keyframe even if it is not listed: playback has to start somewhere.
  keys_.add({0});
  for (const uint32_t number : numbers) {
    if (number > 0) keys_.add({number - 1});
  }
}

uint64_t TableIndex::bytesBefore(uint64_t sample) {
  const uint64_t listed = std::min<uint64_t>(sample, sizeTotals_.size() - 1);
  return sizeTotals_[listed] + (sample - listed) * commonSize_;
}

Sample TableIndex::at(uint64_t index) {
  const ChunkRun &chunks = chunks_.find(index);
  const auto inRun = static_cast<uint32_t>(index - chunks.firstSample);
  const uint64_t chunkOffset = chunkOffsets_[chunks.firstChunk + inRun / chunks.samplesPerChunk];
  // In a run from sample 6 and chunk 2 (counted from 0) with 2 samples per chunk, sample 9 is the
  // second in chunk 3, so its position is that chunk's offset plus the size of sample 8.
  const uint64_t chunkStart = bytesBefore(index - inRun % chunks.samplesPerChunk);
  const uint64_t start = bytesBefore(index);
  const TimeRun &times = times_.find(index);
  const SampleClock clock = times.start.after(index - times.firstSample, times.duration, timeScale_);
  return {
      .position = chunkOffset + (start - chunkStart),
      .size = static_cast<uint32_t>(bytesBefore(index + 1) - start),
      .decodeTicks = clock.ticks,
      .durationTicks = times.duration,
      .offsetTicks = offsets_.find(index).offset,
      .time = clock.ms,
      .keyframe = keyKind_ == Keys::All || (keyKind_ == Keys::Listed && keys_.find(index).firstSample == index),
  };
}

} // namespace MP4
