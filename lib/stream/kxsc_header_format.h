// What the writer and the reader of a header agree on: the packed tables and the integer members of a track.
#pragma once

#include "stream/kxsc_tables.h"

namespace KXSC::HeaderFormat {

/// One big-endian number of a table entry. Wider values keep their low bytes.
template <typename Name>
struct Column {
  Name field;
  size_t width;
  uint64_t bias = 0; ///< Stored that much higher.
};

/// A string member that holds one entry for each present record.
template <typename Name, size_t Columns>
struct PackedTable {
  std::string_view member;
  std::array<Column<Name>, Columns> columns;

  constexpr size_t entrySize() const {
    size_t size = 0;
    for (const auto &column : columns) size += column.width;
    return size;
  }
};

inline constexpr PackedTable<FragmentField, 4> kFragments{"fragments",
                                                          {{{FragmentField::Duration, 4},
                                                            {FragmentField::Keys, 1},
                                                            {FragmentField::FirstKey, 4, 1},
                                                            {FragmentField::Size, 4}}}};
inline constexpr PackedTable<KeyField, 5> kKeys{
    "keys",
    {{{KeyField::Bpos, 8}, {KeyField::Duration, 3}, {KeyField::Number, 4}, {KeyField::Parts, 2}, {KeyField::Time, 8}}}};
inline constexpr PackedTable<KeyField, 1> kKeySizes{"keysizes", {{{KeyField::Size, 4}}}};
/// A negative offset comes back only because its 24 bits are cut to the table's signed 16.
inline constexpr PackedTable<PartField, 3> kParts{
    "parts", {{{PartField::Size, 3}, {PartField::Duration, 3}, {PartField::Offset, 3}}}};

/// Integer members bear the names of the track fields that they hold.
inline std::string_view memberName(TrackField field) { return layoutOf<TrackField>()[static_cast<size_t>(field)].name; }

inline constexpr TrackField kTimingMembers[] = {TrackField::Firstms, TrackField::Lastms, TrackField::Bps,
                                                TrackField::MaxBps};

/// The members that only tracks of that type have.
inline std::span<const TrackField> membersOfType(std::string_view type) {
  static constexpr TrackField kAudio[] = {TrackField::Rate, TrackField::Size, TrackField::Channels};
  static constexpr TrackField kVideo[] = {TrackField::Width, TrackField::Height, TrackField::Fpks, TrackField::Efpks};
  if (type == "audio") return kAudio;
  if (type == "video") return kVideo;
  return {};
}

} // namespace KXSC::HeaderFormat
