// The random-access box of Adobe's HTTP Dynamic Streaming: times with their offsets in this fragment and in others.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

struct afraentry {
  uint64_t time = 0;
  uint64_t offset = 0;
};

struct globalafraentry {
  uint64_t time = 0;
  uint32_t segment = 0;
  uint32_t fragment = 0;
  uint64_t afraOffset = 0;
  uint64_t offsetFromAfra = 0;
};

/// Entries are written in place, so a writer sets the three switches first, then the local entries, then the global
/// ones. The entry setters raise the counts; the getters do not consult them.
class AFRA : public BoxOf<"afra"> {
public:
  using BoxOf::BoxOf;
  AFRA() { setEntryCount(0); }

  MP4_FIELD(uint32_t, Version, u8(0))
  MP4_FIELD(uint32_t, Flags, u24(1))
  MP4_FIELD(bool, LongIDs, u8(4).bit(7))
  MP4_FIELD(bool, LongOffsets, u8(4).bit(6))
  MP4_FIELD(bool, GlobalEntries, u8(4).bit(5))
  MP4_FIELD(uint32_t, TimeScale, u32(5))
  MP4_FIELD(uint32_t, EntryCount, u32(9))
  uint32_t getGlobalEntryCount() const { return get<uint32_t>(globalCount().when(getGlobalEntries())); }

  afraentry getEntry(uint32_t number);
  afraentry getEntry(uint32_t number) const;
  void setEntry(afraentry entry, uint32_t number);
  globalafraentry getGlobalEntry(uint32_t number);
  globalafraentry getGlobalEntry(uint32_t number) const;
  void setGlobalEntry(globalafraentry entry, uint32_t number);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  size_t idSize() const { return getLongIDs() ? 4 : 2; }
  size_t offsetSize() const { return getLongOffsets() ? 8 : 4; }
  size_t local(size_t number) const { return 13 + (8 + offsetSize()) * number; }
  Field globalCount() const { return u32(local(getEntryCount())); }
  size_t global(size_t number) const { return globalCount().end() + (8 + 2 * idSize() + 2 * offsetSize()) * number; }
  void eachField(afraentry &entry, uint32_t number, auto visit) const;
  void eachField(globalafraentry &entry, uint32_t number, auto visit) const;
};

} // namespace MP4
