// The boxes that let a reader find its way among movie fragments: the segment index before them, and the random-access
// tables at the end of the file.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

struct sidxReference {
  /// Set if it refers to another index rather than to media.
  bool referenceType = false;
  uint32_t referencedSize = 0;
  uint32_t subSegmentDuration = 0;
  bool sapStart = false;
  /// The type of the stream access point times 16.
  uint8_t sapType = 0;
  uint32_t sapDeltaTime = 0;
};

class SIDX : public BoxOf<"sidx", fullBox> {
public:
  using BoxOf::BoxOf;
  SIDX() { setFlags(0); }

  static constexpr size_t kMaxReferences = UINT16_MAX;

  MP4_FIELD(uint32_t, ReferenceID, u32(4))
  MP4_FIELD(uint32_t, Timescale, u32(8))
  MP4_FIELD(uint64_t, EarliestPresentationTime, byVersion(u32(12), u64(12)))
  MP4_FIELD(uint64_t, FirstOffset, byVersion(u32(16), u64(20)))
  MP4_FIELD(uint16_t, ReferenceCount, count())

  /// All zero at or past the count.
  sidxReference getReference(size_t index) const;
  /// Raises the count to include the reference.
  void setReference(const sidxReference &reference, size_t index);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  Field count() const { return byVersion(u16(22), u16(30)); }
};

struct TFRAEntry {
  uint64_t time = 0;
  uint64_t moofOffset = 0;
  uint32_t trafNumber = 0;
  uint32_t trunNumber = 0;
  uint32_t sampleNumber = 0;
};

class TFRA : public BoxOf<"tfra", fullBox> {
public:
  using BoxOf::BoxOf;

  MP4_FIELD(uint32_t, TrackID, u32(4))
  /// Each number takes this many bytes plus one.
  MP4_FIELD(uint8_t, LengthSizeOfTrafNum, u8(11).bits(5, 4))
  MP4_FIELD(uint8_t, LengthSizeOfTrunNum, u8(11).bits(3, 2))
  MP4_FIELD(uint8_t, LengthSizeOfSampleNum, u8(11).bits(1, 0))
  MP4_FIELD(uint32_t, NumberOfEntry, u32(12))

  uint32_t getTFRAEntrySize() const;
  /// All zero at or past the count.
  TFRAEntry getTFRAEntry(uint32_t index) const;
  /// Raises the count to include the entry.
  void setTFRAEntry(TFRAEntry entry, uint32_t index);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  size_t timeSize() const { return getVersion() == 1 ? 8 : 4; }
  size_t entryOffset(size_t index) const { return 16 + index * getTFRAEntrySize(); }
  void eachField(TFRAEntry &entry, uint32_t index, auto visit) const;
};

class MFRO : public BoxOf<"mfro"> {
public:
  using BoxOf::BoxOf;

  /// Of the enclosing "mfra".
  MP4_FIELD(uint32_t, Size, u32(4))

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
