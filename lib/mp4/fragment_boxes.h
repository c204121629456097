// The boxes that describe movie fragments, and the defaults that the movie gives them.
//
// An optional field exists only while its flag is set, so a writer sets the flags first. Without its flag it reads as 0
// and ignores writes.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

/// The bits of a sample-flags word (ISO/IEC 14496-12, 8.8.3).
namespace SampleFlag {
inline constexpr uint32_t kNonSync = 1 << 16;
inline constexpr uint32_t kRedundant = 1 << 20;
inline constexpr uint32_t kNotRedundant = 1 << 21;
inline constexpr uint32_t kDependedOn = 1 << 22;
inline constexpr uint32_t kDisposable = 1 << 23;
inline constexpr uint32_t kDependent = 1 << 24;
inline constexpr uint32_t kIndependent = 1 << 25;
} // namespace SampleFlag

std::string prettySampleFlags(uint32_t flags);

class MEHD : public BoxOf<"mehd", fullBox> {
public:
  using BoxOf::BoxOf;

  MP4_FIELD(uint64_t, FragmentDuration, byVersion(u32(4), u64(4)))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class TREX : public BoxOf<"trex", fullBox> {
public:
  using BoxOf::BoxOf;
  explicit TREX(uint32_t trackId = 0);

  MP4_FIELD(uint32_t, TrackID, u32(4))
  MP4_FIELD(uint32_t, DefaultSampleDescriptionIndex, u32(8))
  MP4_FIELD(uint32_t, DefaultSampleDuration, u32(12))
  MP4_FIELD(uint32_t, DefaultSampleSize, u32(16))
  MP4_FIELD(uint32_t, DefaultSampleFlags, u32(20))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class MFHD : public BoxOf<"mfhd"> {
public:
  using BoxOf::BoxOf;
  explicit MFHD(uint32_t sequenceNumber = 0) { setSequenceNumber(sequenceNumber); }

  MP4_FIELD(uint32_t, SequenceNumber, u32(4))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class TFHD : public BoxOf<"tfhd"> {
public:
  using BoxOf::BoxOf;
  enum Flag : uint32_t {
    BaseOffset = 0x01,
    SampleDescription = 0x02,
    SampleDuration = 0x08,
    SampleSize = 0x10,
    SampleFlags = 0x20,
    NoDuration = 0x010000,
    BaseIsMoof = 0x020000,
  };

  MP4_FIELD(uint32_t, Flags, u24(1))
  MP4_FIELD(uint32_t, TrackID, u32(4))
  MP4_FIELD(uint64_t, BaseDataOffset, baseOffset())
  MP4_FIELD(uint32_t, SampleDescriptionIndex, optional(SampleDescription))
  MP4_FIELD(uint32_t, DefaultSampleDuration, optional(SampleDuration))
  MP4_FIELD(uint32_t, DefaultSampleSize, optional(SampleSize))
  MP4_FIELD(uint32_t, DefaultSampleFlags, optional(SampleFlags))

  bool has(Flag flag) const { return getFlags() & flag; }
  bool getDefaultBaseIsMoof() const { return has(BaseIsMoof); }

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  Field baseOffset() const { return u64(8).when(has(BaseOffset)); }
  Field optional(Flag flag) const;
};

class TFDT : public BoxOf<"tfdt", fullBox> {
public:
  using BoxOf::BoxOf;
  /// Version 1, at time 0.
  TFDT();

  MP4_FIELD(uint64_t, BaseMediaDecodeTime, getVersion() == 1 ? u64(4) : u32(4))

  std::string toPrettyString(uint32_t indent = 0) const;
};

struct trunSampleInformation {
  uint32_t sampleDuration = 0;
  uint32_t sampleSize = 0;
  uint32_t sampleFlags = 0;
  uint32_t sampleOffset = 0;
};

/// A run of samples whose bytes follow each other. Reading never grows it. The data offset and the composition offsets
/// are given as the 32 bits stored.
class TRUN : public BoxOf<"trun"> {
public:
  using BoxOf::BoxOf;
  enum Flag : uint32_t {
    DataOffset = 0x001,
    FirstSampleFlags = 0x004,
    SampleDuration = 0x100,
    SampleSize = 0x200,
    SampleFlags = 0x400,
    SampleOffsets = 0x800,
  };

  MP4_BOUNDED_FIELD(uint8_t, Version, u8(0))
  MP4_BOUNDED_FIELD(uint32_t, Flags, u24(1))
  MP4_BOUNDED_FIELD(uint32_t, DataOffset, dataOffset())
  MP4_BOUNDED_FIELD(uint32_t, FirstSampleFlags, firstSampleFlags())

  bool has(Flag flag) const { return getFlags() & flag; }
  uint32_t getSampleInformationCount() const { return get<uint32_t>(kCount); }

  /// Raises the count to include the sample.
  void setSampleInformation(trunSampleInformation info, uint32_t index);
  /// Each value comes from the first of the run, `tfhd` and `trex` that has it. All are 0 at or past the count.
  trunSampleInformation getSampleInformation(uint32_t index, const TFHD *tfhd = nullptr,
                                             const TREX *trex = nullptr) const;

  /// What a sample has where its record is silent.
  trunSampleInformation getDefaults(uint32_t index, const TFHD *tfhd, const TREX *trex) const;
  /// The bytes of the counted records that are wholly in the box.
  std::string_view getRecords() const;

  /// In a run with these flags. Where it is 0, the defaults describe all samples and the box sets no bound to the
  /// count.
  static constexpr size_t recordSize(uint32_t flags) {
    return 4 *
           (!!(flags & SampleDuration) + !!(flags & SampleSize) + !!(flags & SampleFlags) + !!(flags & SampleOffsets));
  }
  /// The record at the front of `bytes`, in a run with these flags.
  static trunSampleInformation readRecord(std::string_view bytes, uint32_t flags, trunSampleInformation defaults);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  static constexpr Field kCount = u32(4);
  Field dataOffset() const { return u32(kCount.end()).when(has(DataOffset)); }
  Field firstSampleFlags() const { return u32(dataOffset().end()).when(has(FirstSampleFlags)); }
  size_t recordOffset(size_t index) const { return firstSampleFlags().end() + index * recordSize(getFlags()); }
};

} // namespace MP4
