// The record tables of stream metadata. Each has an enumeration of its fields, in stored order; the fields are found
// by name once, when a table is laid out or attached.
#pragma once

#include "ipc/rel_acc_x.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace KXSC {

// clang-format off
/// The one record of a stream's meta page.
enum class StreamField { Vod, Live, Tracks, Source, MaxKeepAway, BufferWindow, BootMsOffset, UtcOffset, UtcSource,
                         MinFragDuration, Count };
/// The track list, nested in that record; a track's index is its record number.
enum class EntryField { Valid, Id, Type, Codec, Page, LastUpdate, Pid, MinKeepAway, SourceTid, Encryption, Ivec,
                        Widevine, PlayReady, Count };
/// The one record of a track's page. It nests either the first four of the tables below, or the last.
enum class TrackField { Id, Type, Codec, Firstms, Lastms, Nowms, Bps, MaxBps, Lang, Init, Rate, Size, Channels, Width,
                        Height, Fpks, Efpks, MissedFrags, Fillms, Parts, Keys, Fragments, Pages, Frames, Count };
// clang-format on

/// One record for each media packet.
enum class PartField { Size, Duration, Offset, Count };
/// Runs of parts that can be decoded by themselves. A key's size counts whole packets.
enum class KeyField { FirstPart, Bpos, Duration, Number, Parts, Time, Size, Count };
/// Runs of keys. A fragment's size counts only the packets' data.
enum class FragmentField { Duration, Keys, FirstKey, Size, Count };
/// The data pages, in key order. `Avail` counts the bytes buffered: 0 while a page is not loaded.
enum class PageField { FirstKey, KeyCount, Parts, Size, Avail, FirstTime, LastKeyTime, Count };
/// The newest raw pictures themselves.
enum class FrameField { Time, Data, Count };

struct FieldSpec {
  std::string_view name;
  uint8_t type;
  uint32_t size = 0; ///< 0 for the type's default. A nested table that is given no size is left out.
};

template <typename Name>
using Layout = std::array<FieldSpec, static_cast<size_t>(Name::Count)>;

/// The stored fields of a table; defined for the enumerations above.
template <typename Name>
const Layout<Name> &layoutOf();

/// A copy of a layout whose variable fields can be given their sizes.
template <typename Name>
struct SizedLayout : Layout<Name> {
  SizedLayout() : Layout<Name>(layoutOf<Name>()) {}
  uint32_t &sizeOf(Name name) { return (*this)[static_cast<size_t>(name)].size; }
};

/// The bytes that a table with these fields and that many records takes.
uint64_t tableSize(std::span<const FieldSpec> layout, uint64_t records);
/// Lays a table into zeroed memory, without setting it ready.
Util::RelAccX layOutTable(char *area, std::span<const FieldSpec> layout, uint32_t records);

/// Copies the records [first, end) between two rings of one layout.
void copyRecordBytes(Util::RelAccX &target, const Util::RelAccX &source, uint64_t first, uint64_t end);

/// Where one table keeps each field.
template <typename Name>
class FieldSet {
public:
  FieldSet() = default;
  explicit FieldSet(const Util::RelAccX &table) {
    for (size_t i = 0; i < fields_.size(); ++i) fields_[i] = table.getFieldData(layoutOf<Name>()[i].name);
  }

  const Util::RelAccXFieldData &operator[](Name name) const { return fields_[static_cast<size_t>(name)]; }
  Util::RelAccXFieldData &operator[](Name name) { return fields_[static_cast<size_t>(name)]; }

  /// A table without slots has no memory behind its header, and reads as 0.
  uint64_t read(const Util::RelAccX &table, Name name, uint64_t record) const {
    return table.getSlotInt((*this)[name], record);
  }

private:
  std::array<Util::RelAccXFieldData, static_cast<size_t>(Name::Count)> fields_;
};

/// A record table together with its fields. Unattached, it reads as 0 or empty and ignores writes.
template <typename Name>
class Table : public Util::RelAccX {
public:
  Table() = default;
  explicit Table(Util::RelAccX table) : RelAccX(std::move(table)), names_(*this) {}

  const FieldSet<Name> &fieldSet() const { return names_; }
  const Field &field(Name name) const { return names_[name]; }
  void alias(Name name, Name standIn) { names_[name] = names_[standIn]; }

  uint64_t get(Name name, uint64_t record = 0) const { return names_.read(*this, name, record); }
  std::string getText(Name name, uint64_t record = 0) const {
    return getRCount() ? getString(field(name), record) : std::string();
  }
  void set(Name name, uint64_t value, uint64_t record = 0) { setSlotInt(field(name), value, record); }
  void setText(Name name, std::string_view text, uint64_t record = 0) {
    if (getRCount()) setString(field(name), text, record);
  }
  /// For a field that only the calling thread writes.
  void add(Name name, uint64_t amount, uint64_t record = 0) { set(name, get(name, record) + amount, record); }

  /// Copies the fields before `end` of one record; raw bytes and nested tables are left to the caller.
  void copyRecord(const Table &source, uint64_t record, Name end = Name::Count) {
    for (size_t i = 0; i < static_cast<size_t>(end); ++i) {
      const auto name = static_cast<Name>(i);
      if (field(name).isInteger()) set(name, source.get(name, record), record);
      if (field(name).kind() == Util::FieldKind::String) setText(name, source.getText(name, record), record);
    }
  }

  /// Fills an empty ring with the source's present records, each under its own number. In a `settled` ring only the
  /// newest record still changes, so the others are copied as plain bytes.
  void copyRing(const Table &source, bool settled = false) {
    const uint64_t first = source.getDeleted(), end = std::min(source.getEndPos(), first + getRCount());
    const uint64_t firstChanging = settled && first < end ? end - 1 : first;
    copyRecordBytes(*this, source, first, firstChanging);
    for (uint64_t record = firstChanging; record < end; ++record) copyRecord(source, record);
    setStartPos(static_cast<uint32_t>(first));
    setDeleted(first);
    setPresent(static_cast<uint32_t>(end - first));
    setEndPos(end);
  }

private:
  FieldSet<Name> names_;
};

using PartTable = Table<PartField>;
using KeyTable = Table<KeyField>;
using FragmentTable = Table<FragmentField>;
using PageTable = Table<PageField>;

/// The first record number in [first, end) that passes `test`, or `end`. Every later one must pass as well.
template <typename Test>
uint64_t findFirst(uint64_t first, uint64_t end, Test test) {
  while (first < end) {
    const uint64_t middle = first + (end - first) / 2;
    if (test(middle)) {
      end = middle;
    } else {
      first = middle + 1;
    }
  }
  return end;
}

} // namespace KXSC
