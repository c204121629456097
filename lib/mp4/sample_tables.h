// The tables that give the time, size, place and kind of a track's samples.
//
// An entry at or past the count reads as zero, and so does one that the count claims but the box does not hold. Setting
// an entry raises the count to include it. A fresh table has version 1 unless it is told otherwise.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

/// A full box with a 32-bit count at `countOffset`, followed by entries of `entrySize` bytes.
template <size_t entrySize, size_t countOffset = 4>
class Table : public fullBox {
public:
  using fullBox::fullBox;

  MP4_FIELD(uint32_t, EntryCount, u32(countOffset))

  /// The count, less the entries that are missing from the box.
  uint32_t getHeldCount() const { return static_cast<uint32_t>(entriesHeld(getEntryCount(), entry(0), entrySize)); }

protected:
  void initialize(char version, uint32_t flags) {
    setVersion(version);
    setFlags(flags);
    setEntryCount(0);
  }

  /// The bytes of an entry from `offset` on; absent at or past the count.
  Field cell(uint32_t index, size_t offset = 0, size_t size = 4) const {
    return raw(entry(index) + offset, size).when(index < getEntryCount());
  }

  /// Extends an owned box to hold an entry that the count claims.
  const Table &holding(uint32_t index) {
    if (index < getEntryCount()) growTo(entry(size_t{index} + 1));
    return *this;
  }

  /// Makes room for the entry and counts it.
  void include(uint32_t index) {
    if (growTo(entry(size_t{index} + 1)) && index >= getEntryCount()) setEntryCount(index + 1);
  }

  /// The same, after zeroing what the box holds between the old count and the entry.
  void includeAfterZeros(uint32_t index) {
    const size_t count = getEntryCount();
    include(index);
    if (getEntryCount() > count) std::fill(payload() + entry(count), payload() + entry(index), '\0');
  }

private:
  static constexpr size_t entry(size_t index) { return countOffset + 4 + entrySize * index; }
};

struct STTSEntry {
  uint32_t sampleCount = 0;
  uint32_t sampleDelta = 0;
};

/// Runs of samples of equal duration.
class STTS : public BoxOf<"stts", Table<8>> {
public:
  using BoxOf::BoxOf;
  explicit STTS(char version = 1, uint32_t flags = 0) { initialize(version, flags); }

  STTSEntry getSTTSEntry(uint32_t index) { return holding(index).as<const STTS>().getSTTSEntry(index); }
  STTSEntry getSTTSEntry(uint32_t index) const { return {get<uint32_t>(cell(index)), get<uint32_t>(cell(index, 4))}; }
  void setSTTSEntry(STTSEntry entry, uint32_t index);

  std::string toPrettyString(uint32_t indent = 0) const;
};

struct CTTSEntry {
  uint32_t sampleCount = 0;
  /// Signed whatever the version says, because real files need it.
  int32_t sampleOffset = 0;
};

/// Runs of samples of equal composition offset. A fresh one has version 0.
class CTTS : public BoxOf<"ctts", Table<8>> {
public:
  using BoxOf::BoxOf;
  CTTS() { initialize(0, 0); }

  CTTSEntry getCTTSEntry(uint32_t index) { return holding(index).as<const CTTS>().getCTTSEntry(index); }
  CTTSEntry getCTTSEntry(uint32_t index) const { return {get<uint32_t>(cell(index)), get<int32_t>(cell(index, 4))}; }
  void setCTTSEntry(CTTSEntry entry, uint32_t index);

  std::string toPrettyString(uint32_t indent = 0) const;
};

struct STSCEntry {
  /// Counted from 1.
  uint32_t firstChunk = 0;
  uint32_t samplesPerChunk = 0;
  uint32_t sampleDescriptionIndex = 0;
};

/// Runs of chunks with equally many samples.
class STSC : public BoxOf<"stsc", Table<12>> {
public:
  using BoxOf::BoxOf;
  explicit STSC(char version = 1, uint32_t flags = 0) { initialize(version, flags); }

  STSCEntry getSTSCEntry(uint32_t index) { return holding(index).as<const STSC>().getSTSCEntry(index); }
  STSCEntry getSTSCEntry(uint32_t index) const;
  void setSTSCEntry(STSCEntry entry, uint32_t index);

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// The file position of every chunk.
template <class Offset>
class ChunkOffsets : public Table<sizeof(Offset)> {
public:
  using Table<sizeof(Offset)>::Table;

  Offset getChunkOffset(uint32_t index) { return this->template getGrowing<Offset>(chunk(index)); }
  Offset getChunkOffset(uint32_t index) const { return this->template get<Offset>(chunk(index)); }
  void setChunkOffset(Offset offset, uint32_t index) {
    this->includeAfterZeros(index);
    this->set(chunk(index), offset);
  }

private:
  Field chunk(uint32_t index) const { return this->cell(index, 0, sizeof(Offset)); }
};

class STCO : public BoxOf<"stco", ChunkOffsets<uint32_t>> {
public:
  using BoxOf::BoxOf;
  explicit STCO(char version = 1, uint32_t flags = 0) { initialize(version, flags); }

  std::string toPrettyString(uint32_t indent = 0) const;
};

class CO64 : public BoxOf<"co64", ChunkOffsets<uint64_t>> {
public:
  using BoxOf::BoxOf;
  explicit CO64(char version = 1, uint32_t flags = 0) { initialize(version, flags); }

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// The size of every sample, or one size for all.
class STSZ : public BoxOf<"stsz", Table<4, 8>> {
public:
  using BoxOf::BoxOf;
  explicit STSZ(char version = 1, uint32_t flags = 0) { initialize(version, flags); }

  MP4_BOUNDED_FIELD(uint32_t, SampleSize, u32(4))
  uint32_t getSampleCount() const { return getEntryCount(); }
  void setSampleCount(uint32_t count) { setEntryCount(count); }

  /// Below the count, the common size stands in for an entry that is missing or zero.
  uint32_t getEntrySize(uint32_t index) const;
  void setEntrySize(uint32_t size, uint32_t index);

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// The numbers of the keyframes, counted from 1.
class STSS : public BoxOf<"stss", Table<4>> {
public:
  using BoxOf::BoxOf;
  explicit STSS(char version = 1, uint32_t flags = 0) { initialize(version, flags); }

  uint32_t getSampleNumber(uint32_t index) { return getGrowing<uint32_t>(cell(index)); }
  uint32_t getSampleNumber(uint32_t index) const { return get<uint32_t>(cell(index)); }
  void setSampleNumber(uint32_t number, uint32_t index);

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
