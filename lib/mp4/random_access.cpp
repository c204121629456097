/*
 * Reads, writes and prints the index boxes that map times to positions in a fragmented movie. In
 * both tables an entry's position is computed from its index, and its setter first grows the
 * payload, then raises the entry count if needed, then writes the fields. Reading past the count
 * gives a default entry. The printouts loop over the entries that the payload has room for,
 * whatever count the box claims.
 */
#include "mp4/random_access.h"

#include "base/log.h"
#include "mp4/printout.h"

namespace MP4 {
namespace {

constexpr size_t kReferenceSize = 12;
// `sidxReference` keeps the SAP type in the upper half of its byte: a stored type of 1 reads as
// 16, and the setter shifts it back, dropping the lower four bits. The printout shows the shifted
// value.
constexpr unsigned kSapTypeShift = 4;

// Locates the parts of one reference, which are packed into three 32-bit words: 1 + 31 bits, 32
// bits, and 1 + 3 + 28 bits. Reader and writer both use it, so the layout is stated once.
struct ReferenceFields {
  explicit ReferenceFields(size_t at)
      : type(u32(at).bit(31)), size(u32(at).bits(30, 0)), duration(u32(at + 4)), sapStart(u32(at + 8).bit(31)),
        sapType(u32(at + 8).bits(30, 28)), sapDelta(u32(at + 8).bits(27, 0)) {}

  Field type, size, duration, sapStart, sapType, sapDelta;
};

} // namespace

sidxReference SIDX::getReference(size_t index) const {
  if (index >= getReferenceCount()) {
    VESK_LOG(Info, "Warning, attempt to obtain reference out of bounds");
    return {};
  }
  const ReferenceFields fields(count().end() + kReferenceSize * index);
  return {get<bool>(fields.type),
          get<uint32_t>(fields.size),
          get<uint32_t>(fields.duration),
          get<bool>(fields.sapStart),
          static_cast<uint8_t>(get<unsigned>(fields.sapType) << kSapTypeShift),
          get<uint32_t>(fields.sapDelta)};
}

void SIDX::setReference(const sidxReference &reference, size_t index) {
  const ReferenceFields fields(count().end() + kReferenceSize * index);
  // `sapDelta` lies in the last word, so its end is the end of the entry. The index limit is
  // tested before the count is narrowed to 16 bits, where 65536 would become 0.
  if (index >= kMaxReferences || !growTo(fields.sapDelta.end())) return;
  // An index beyond the end also brings the entries in the gap into the count.
  if (index >= getReferenceCount()) setReferenceCount(static_cast<uint16_t>(index + 1));
  set(fields.type, reference.referenceType);
  set(fields.size, reference.referencedSize);
  set(fields.duration, reference.subSegmentDuration);
  set(fields.sapStart, reference.sapStart);
  set(fields.sapType, reference.sapType >> kSapTypeShift);
  set(fields.sapDelta, reference.sapDeltaTime);
}

std::string SIDX::toPrettyString(uint32_t indent) const {
  Printout out = Printout::ofFullBox(*this, indent, "[sidx] Segment Index Box");
  out.line("ReferenceID ", getReferenceID())
      .line("Timescale ", getTimescale())
      .line("EarliestPresentationTime ", getEarliestPresentationTime())
      .line("FirstOffset ", getFirstOffset())
      .line("References [", getReferenceCount(), "]")
      .atLevel(3);
  for (size_t i = 0; i < entriesHeld(getReferenceCount(), count().end(), kReferenceSize); ++i) {
    const sidxReference reference = getReference(i);
    out.lineAt(2, "[", i, "]")
        .line("ReferenceType ", reference.referenceType)
        .line("ReferencedSize ", reference.referencedSize)
        .line("SubSegmentDuration ", reference.subSegmentDuration)
        .line("StartsWithSAP ", reference.sapStart)
        .line("SAP Type ", reference.sapType)
        .line("SAP DeltaTime ", reference.sapDeltaTime);
  }
  return out.str();
}

uint32_t TFRA::getTFRAEntrySize() const {
  // The three stored lengths are one less than the widths in bytes, hence the 3. With 4-byte times
  // and lengths of 0, an entry takes 2 * 4 + 3 = 11 bytes.
  return 2 * timeSize() + 3 + getLengthSizeOfTrafNum() + getLengthSizeOfTrunNum() + getLengthSizeOfSampleNum();
}

// Walks the fields in file order for reader and writer alike. Each `next` starts where the
// previous one ended, so the calls must not be reordered. With 4-byte times and lengths of 0, the
// offsets are 0, 4, 8, 9 and 10.
void TFRA::eachField(TFRAEntry &entry, uint32_t index, auto visit) const {
  FieldSequence next(entryOffset(index));
  visit(next(timeSize()), entry.time);
  visit(next(timeSize()), entry.moofOffset);
  visit(next(getLengthSizeOfTrafNum() + 1), entry.trafNumber);
  visit(next(getLengthSizeOfTrunNum() + 1), entry.trunNumber);
  visit(next(getLengthSizeOfSampleNum() + 1), entry.sampleNumber);
}

TFRAEntry TFRA::getTFRAEntry(uint32_t index) const {
  TFRAEntry entry;
  if (index < getNumberOfEntry()) eachField(entry, index, fieldReader());
  return entry;
}

// The version and the three lengths must be final before the first entry is written, because they
// decide the width of every field. The entry is taken by value since `eachField` needs a
// modifiable one.
void TFRA::setTFRAEntry(TFRAEntry entry, uint32_t index) {
  // The end of an entry is the start of the next. Widening first keeps the highest 32-bit index
  // from wrapping to 0 where `size_t` has 64 bits.
  if (!growTo(entryOffset(size_t{index} + 1))) return;
  if (index >= getNumberOfEntry()) setNumberOfEntry(index + 1);
  eachField(entry, index, fieldWriter());
}

std::string TFRA::toPrettyString(uint32_t indent) const {
  Printout out = Printout::ofFullBox(*this, indent, "[tfra] Track Fragment Random Access Box");
  out.field("TrackID", getTrackID())
      .field("LengthSizeOfTrafNum", getLengthSizeOfTrafNum())
      .field("LengthSizeOfTrunNum", getLengthSizeOfTrunNum())
      .field("LengthSizeOfSampleNum", getLengthSizeOfSampleNum())
      .field("NumberOfEntry", getNumberOfEntry())
      .atLevel(2);
  for (uint32_t i = 0; i < entriesHeld(getNumberOfEntry(), entryOffset(0), getTFRAEntrySize()); ++i) {
    const TFRAEntry entry = getTFRAEntry(i);
    out.lineAt(1, "Entry[", i, "]:")
        .field("Time", entry.time)
        .field("MoofOffset", entry.moofOffset)
        .field("TrafNumber", entry.trafNumber)
        .field("TrunNumber", entry.trunNumber)
        .field("SampleNumber", entry.sampleNumber);
  }
  return out.str();
}

std::string MFRO::toPrettyString(uint32_t indent) const {
  // Uses the plain `Printout`, so the version and flags are not shown.
  return Printout(*this, indent, "[mfro] Movie Fragment Random Access Offset").field("Size", getSize()).str();
}

} // namespace MP4
