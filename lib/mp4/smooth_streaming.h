// The boxes that a Smooth Streaming fragment carries in its "traf". Times have 32 bits in version 0, else 64.
#pragma once

#include "mp4/uuid.h"

namespace MP4 {

/// Announces the next fragments. The entry setters do not change the count.
class UUID_TrackFragmentReference : public UUIDOf<"d4807ef2-ca39-4695-8e54-26cb9e46a79f"> {
public:
  using UUIDOf::UUIDOf;

  MP4_FIELD(uint32_t, FragmentCount, u8(20))
  MP4_ENTRY_FIELD(uint64_t, Time, raw(entry(index), timeSize()))
  MP4_ENTRY_FIELD(uint64_t, Duration, raw(entry(index) + timeSize(), timeSize()))

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  size_t timeSize() const { return getVersion() ? 8 : 4; }
  size_t entry(size_t index) const { return 21 + 2 * timeSize() * index; }
};

/// The fragment's own absolute time and duration.
class UUID_TFXD : public UUIDOf<"6d1d9b05-42d5-44e6-80e2-141daff757b2"> {
public:
  using UUIDOf::UUIDOf;
  UUID_TFXD() { setFlags(0); }

  MP4_FIELD(uint64_t, Time, getVersion() ? u64(20) : u32(20))
  MP4_FIELD(uint64_t, Duration, getVersion() ? u64(28) : u32(24))

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// One byte of dependency flags for each sample.
class SDTP : public BoxOf<"sdtp"> {
public:
  using BoxOf::BoxOf;

  MP4_FIELD(uint32_t, Version, u8(0))
  /// By payload offset: the first sample's byte is at 4.
  uint32_t getValue(size_t offset) { return getInt8(offset); }
  uint32_t getValue(size_t offset) const { return getInt8(offset); }
  void setValue(uint32_t value, size_t offset) { set(u8(offset), value); }

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
