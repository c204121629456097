/*
 * Stores and prints the tables that describe a track's samples: durations, composition offsets,
 * chunks, sizes and keyframes. Setters first take the index into the table and then write the
 * entry's cells. Durations, composition offsets and chunk layout are kept as runs, so an index
 * there is the number of a run and not of a sample. Printing shows the stated count, then lists
 * entries up to getHeldCount().
 */
#include "mp4/sample_tables.h"

#include "mp4/printout.h"

namespace MP4 {
namespace {

// Returns the printout still open, so that callers can add their own lines before turning it into
// text.
Printout printCount(const auto &table, uint32_t indent, std::string_view title) {
  return Printout::ofFullBox(table, indent, title).field("EntryCount", table.getEntryCount());
}

// Serves 32-bit and 64-bit tables alike, since each brings its own getChunkOffset().
std::string printOffsets(const auto &table, uint32_t indent, std::string_view title) {
  const auto offsets = commaList(table.getHeldCount(), [&](uint32_t i) { return table.getChunkOffset(i); });
  return printCount(table, indent, title).field("Offsets", offsets).str();
}

} // namespace

// A count of 3 with a delta of 1024 stands for three samples in a row, each lasting 1024 ticks.
void STTS::setSTTSEntry(STTSEntry entry, uint32_t index) {
  includeAfterZeros(index);
  set(cell(index), entry.sampleCount);
  set(cell(index, 4), entry.sampleDelta);
}

std::string STTS::toPrettyString(uint32_t indent) const {
  const auto runs = commaList(getHeldCount(), [&](uint32_t i) {
    return Printout::join("(", getSTTSEntry(i).sampleCount, " x ", getSTTSEntry(i).sampleDelta, "ms)");
  });
  return printCount(*this, indent, "[stts] Sample Table Box").lineAt(2, "[", runs, "]").str();
}

void CTTS::setCTTSEntry(CTTSEntry entry, uint32_t index) {
  include(index);
  set(cell(index), entry.sampleCount);
  set(cell(index, 4), entry.sampleOffset);
}

// "(2 x 512)" stands for two samples in a row that share the offset 512.
std::string CTTS::toPrettyString(uint32_t indent) const {
  const auto runs = commaList(getHeldCount(), [&](uint32_t i) {
    return Printout::join("(", getCTTSEntry(i).sampleCount, " x ", getCTTSEntry(i).sampleOffset, ")");
  });
  return printCount(*this, indent, "[ctts] Composition Time To Sample Box").lineAt(2, "[", runs, "]").str();
}

// An entry is three 32-bit numbers, at 0, 4 and 8 within it; the setter has to use the same
// places.
STSCEntry STSC::getSTSCEntry(uint32_t index) const {
  return {get<uint32_t>(cell(index)), get<uint32_t>(cell(index, 4)), get<uint32_t>(cell(index, 8))};
}

void STSC::setSTSCEntry(STSCEntry entry, uint32_t index) {
  includeAfterZeros(index);
  set(cell(index), entry.firstChunk);
  set(cell(index, 4), entry.samplesPerChunk);
  set(cell(index, 8), entry.sampleDescriptionIndex);
}

std::string STSC::toPrettyString(uint32_t indent) const {
  Printout out = printCount(*this, indent, "[stsc] Sample To Chunk Box");
  for (uint32_t i = 0; i < getHeldCount(); ++i) {
    const STSCEntry entry = getSTSCEntry(i);
    // An entry does not say where its run ends; the first chunk of the next entry does. With
    // entries starting at chunks 1 and 5, the first covers chunks 1 to 4, and the second has no
    // stated end.
    out.line("Entry[", i, "]: Chunks ", entry.firstChunk, " onward contain ", entry.samplesPerChunk,
             " samples, description ", entry.sampleDescriptionIndex);
  }
  return out.str();
}

std::string STCO::toPrettyString(uint32_t indent) const {
  return printOffsets(*this, indent, "[stco] Chunk Offset Box");
}

std::string CO64::toPrettyString(uint32_t indent) const {
  return printOffsets(*this, indent, "[co64] 64-bits Chunk Offset Box");
}

// A cell that reads as 0 falls back to the size shared by all samples, as in a box that has only
// that size. With a shared size of 512 and 100 samples, index 99 then gives 512, but index 100
// gives 0.
uint32_t STSZ::getEntrySize(uint32_t index) const {
  const auto size = get<uint32_t>(cell(index));
  return size == 0 && index < getSampleCount() ? getSampleSize() : size;
}

// Leaves the shared size alone, so a stored 0 reads back as that size.
void STSZ::setEntrySize(uint32_t size, uint32_t index) {
  includeAfterZeros(index);
  set(cell(index), size);
}

std::string STSZ::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[stsz] Sample Size Box")
      .field("Global Sample Size", getSampleSize())
      .field("Sample Count", getSampleCount())
      .field("Sample sizes", commaList(getHeldCount(), [&](uint32_t i) { return getEntrySize(i); }))
      .str();
}

// `index` is the place in the table, counted from 0. `number` is stored as given, and the format
// counts samples from 1, so the first sample of a track is number 1.
void STSS::setSampleNumber(uint32_t number, uint32_t index) {
  include(index);
  set(cell(index), number);
}

std::string STSS::toPrettyString(uint32_t indent) const {
  return printCount(*this, indent, "[stss] Sync Sample Box")
      .field("Keyframe sample indexes", commaList(getHeldCount(), [&](uint32_t i) { return getSampleNumber(i); }))
      .str();
}

} // namespace MP4
