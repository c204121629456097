/*
 * Defines the field lists of the metadata tables and turns such a list into a byte count or into a
 * table in memory. `tableSize` says how much room a list needs for a number of records, and
 * `layOutTable` writes the same fields into that room. The lists also drive the lookup by name
 * when an existing table is attached. `copyRecordBytes` moves whole records between two rings that
 * may differ in their number of slots.
 */
#include "stream/kxsc_tables.h"

namespace KXSC {
namespace {

using namespace Util::FieldType;

// Sizing and laying out share this test, so a skipped table costs no bytes in the one and gets no
// field in the other.
bool isLeftOut(const FieldSpec &field) { return field.type == Nested && !field.size; }

} // namespace

// An entry's position must equal its enumerator's value, because `FieldSet` and `SizedLayout`
// index the list by enumerator. Swapping two entries would make each name read the other's field.
// The array's length comes from `Count`, so a forgotten entry still compiles and leaves an empty
// name at the end.
template <>
const Layout<StreamField> &layoutOf<StreamField>() {
  static constexpr Layout<StreamField> kLayout{{{"vod", UInt8},
                                                {"live", UInt8},
                                                {"tracks", Nested},
                                                {"source", String, 512},
                                                {"maxkeepaway", UInt16},
                                                {"bufferwindow", UInt64},
                                                {"bootmsoffset", Int64},
                                                {"utcoffset", Int64},
                                                {"utcsource", UInt8},
                                                {"minfragduration", UInt64}}};
  return kLayout;
}

template <>
const Layout<EntryField> &layoutOf<EntryField>() {
  static constexpr Layout<EntryField> kLayout{{{"valid", UInt8},
                                               {"id", UInt32},
                                               {"type", String32},
                                               {"codec", String32},
                                               {"page", String256},
                                               {"lastupdate", UInt64},
                                               {"pid", UInt64},
                                               {"minkeepaway", UInt64},
                                               {"sourcetid", UInt32},
                                               {"encryption", String256},
                                               {"ivec", UInt64},
                                               {"widevine", String256},
                                               {"playready", String, 1024}}};
  return kLayout;
}

template <>
const Layout<TrackField> &layoutOf<TrackField>() {
  // The five nested tables have no size here, so they are skipped until `trackLayout` sizes the
  // ones a track uses. It also shrinks `init` for tracks that keep raw pictures.
  static constexpr Layout<TrackField> kLayout{
      {{"id", UInt32},    {"type", String, 8},   {"codec", String, 8},    {"firstms", UInt64}, {"lastms", UInt64},
       {"nowms", UInt64}, {"bps", UInt32},       {"maxbps", UInt32},      {"lang", String, 4}, {"init", Raw, 1 << 20},
       {"rate", UInt32},  {"size", UInt16},      {"channels", UInt16},    {"width", UInt32},   {"height", UInt32},
       {"fpks", UInt32},  {"efpks", UInt32},     {"missedFrags", UInt32}, {"fillms", UInt64},  {"parts", Nested},
       {"keys", Nested},  {"fragments", Nested}, {"pages", Nested},       {"frames", Nested}}};
  return kLayout;
}

template <>
const Layout<PartField> &layoutOf<PartField>() {
  // The offset is signed, as a part may be presented before or after its decoding time.
  // `Parts::getOffset` casts the value back to a signed one.
  static constexpr Layout<PartField> kLayout{{{"size", UInt32}, {"duration", UInt16}, {"offset", Int16}}};
  return kLayout;
}

template <>
const Layout<KeyField> &layoutOf<KeyField>() {
  // The name "firstpart" also tells a keys table from a frames table: `Keys` takes a table without
  // it for frames.
  static constexpr Layout<KeyField> kLayout{{{"firstpart", UInt64},
                                             {"bpos", UInt64},
                                             {"duration", UInt32},
                                             {"number", UInt32},
                                             {"parts", UInt32},
                                             {"time", UInt64},
                                             {"size", UInt32}}};
  return kLayout;
}

template <>
const Layout<FragmentField> &layoutOf<FragmentField>() {
  static constexpr Layout<FragmentField> kLayout{
      {{"duration", UInt32}, {"keys", UInt16}, {"firstkey", UInt32}, {"size", UInt32}}};
  return kLayout;
}

template <>
const Layout<PageField> &layoutOf<PageField>() {
  static constexpr Layout<PageField> kLayout{{{"firstkey", UInt32},
                                              {"keycount", UInt32},
                                              {"parts", UInt32},
                                              {"size", UInt32},
                                              {"avail", UInt32},
                                              {"firsttime", UInt64},
                                              {"lastkeytime", UInt64}}};
  return kLayout;
}

template <>
const Layout<FrameField> &layoutOf<FrameField>() {
  // The name "time" must match the one in the keys table, since `Keys` reads a frames table
  // through the key fields' names. "data" gets its real size from `Track::initializeTrack`, as
  // that depends on the picture.
  static constexpr Layout<FrameField> kLayout{{{"time", UInt64}, {"data", Raw}}};
  return kLayout;
}

uint64_t tableSize(std::span<const FieldSpec> layout, uint64_t records) {
  uint64_t size = Util::RelAccX::kHeaderSize;
  for (const FieldSpec &field : layout) {
    if (isLeftOut(field)) continue;
    size += Util::RelAccX::descriptorSize(field.name, field.type, field.size);
    // Both factors fit in 32 bits once `trackPageSize` has checked the counts, so this product
    // cannot wrap in 64 bits.
    size += records * (field.size ? field.size : Util::RelAccX::getDefaultSize(field.type));
  }
  return size;
}

// The caller sets the table ready itself, once whatever is nested inside has been laid out too.
Util::RelAccX layOutTable(char *area, std::span<const FieldSpec> layout, uint32_t records) {
  Util::RelAccX table(area, false);
  for (const FieldSpec &field : layout) {
    if (!isLeftOut(field)) table.addField(field.name, field.type, field.size);
  }
  table.setRCount(records);
  return table;
}

// Works in runs that are contiguous in both rings. For records 5 to 8 from a ring of 4 slots into
// one of 6, the runs are 1, 2 and 1 records long: the target wraps after record 5, the source
// after record 7.
void copyRecordBytes(Util::RelAccX &target, const Util::RelAccX &source, uint64_t first, uint64_t end) {
  // A made-up field that starts at offset 0 and spans the record, so that `getPointer` gives the
  // start of a slot. Its width is the target's, which is why both rings must have the same layout.
  const Util::RelAccXFieldData wholeRecord(Raw, target.getRSize(), 0);
  // Divides by the slot count, so a ring without slots may come only with an empty range.
  // `copyRing` sees to that for its target by limiting the range to the target's slots.
  const auto beforeWrap = [&](const Util::RelAccX &ring) { return ring.getRCount() - first % ring.getRCount(); };
  while (first < end) {
    const uint64_t count = std::min({end - first, beforeWrap(source), beforeWrap(target)});
    std::copy_n(source.getPointer(wholeRecord, first), count * wholeRecord.size, target.getPointer(wholeRecord, first));
    first += count;
  }
}

} // namespace KXSC
