/*
 * Works out and prints the metadata of movie fragments: which optional fields a header or a run
 * holds, where they lie, and what a sample's duration, size, flags and offset are. The flags of
 * TFHD and TRUN decide the layout, so changing them later moves the places of fields but not the
 * bytes already written. One table, kRecordFields, drives the reading, writing and printing of run
 * records. For a single sample, getSampleInformation checks the count, gathers fallbacks through
 * getDefaults, and lets readRecord lay the recorded values over them.
 */
#include "mp4/fragment_boxes.h"

#include "base/byte_reader.h"
#include "base/log.h"
#include "mp4/printout.h"

#include <bit>
#include <span>

namespace MP4 {
namespace {

struct FlagWord {
  uint32_t flag;
  const char *word;
};

constexpr FlagWord kSampleWords[] = {
    {SampleFlag::kDependent, " noIPicture"},    {SampleFlag::kIndependent, " isIPicture"},
    {SampleFlag::kDependedOn, " noDisposable"}, {SampleFlag::kDisposable, " isDisposable"},
    {SampleFlag::kRedundant, " isRedundant"},   {SampleFlag::kNotRedundant, " noRedundant"}};

constexpr FlagWord kHeaderWords[] = {{TFHD::BaseOffset, " BaseOffset"},     {TFHD::SampleDescription, " SampleDesc"},
                                     {TFHD::SampleDuration, " SampleDura"}, {TFHD::SampleSize, " SampleSize"},
                                     {TFHD::SampleFlags, " SampleFlag"},    {TFHD::NoDuration, " NoDuration"},
                                     {TFHD::BaseIsMoof, " BaseIsMoof"}};

constexpr FlagWord kRunWords[] = {
    {TRUN::DataOffset, " dataOffset"},         {TRUN::FirstSampleFlags, " firstSampleFlags"},
    {TRUN::SampleDuration, " sampleDuration"}, {TRUN::SampleSize, " sampleSize"},
    {TRUN::SampleFlags, " sampleFlags"},       {TRUN::SampleOffsets, " sampleOffsets"}};

// Ties a run flag to the member it governs, so that one loop over the table can handle a record
// whatever fields it has.
struct RecordField {
  TRUN::Flag flag;
  uint32_t trunSampleInformation::*value;
  const char *label;
};

/// In the order in which a record holds those that its run has.
constexpr RecordField kRecordFields[] = {{TRUN::SampleDuration, &trunSampleInformation::sampleDuration, " Duration="},
                                         {TRUN::SampleSize, &trunSampleInformation::sampleSize, " Size="},
                                         {TRUN::SampleFlags, &trunSampleInformation::sampleFlags, " Flags="},
                                         {TRUN::SampleOffsets, &trunSampleInformation::sampleOffset, " Offset="}};

// Words come in table order, and each brings its own leading space, so the result can be appended
// directly to other text.
std::string wordsFor(uint32_t flags, std::span<const FlagWord> words) {
  std::string text;
  for (const auto &[flag, word] : words) {
    if (flags & flag) text += word;
  }
  return text;
}

/// Where to look for a value that a run does not carry.
struct Fallback {
  const char *name;
  TFHD::Flag flag;
  // The const in these types picks, of each getter's two overloads, the one that does not extend
  // the box.
  uint32_t (TFHD::*ofFragment)() const;
  uint32_t (TREX::*ofTrack)() const;

  uint32_t from(const TFHD *tfhd, const TREX *trex) const {
    // The flag is tested first because an absent field reads as 0, which would hide the track's
    // default.
    if (tfhd && tfhd->has(flag)) return (tfhd->*ofFragment)();
    if (trex) return (trex->*ofTrack)();
    VESK_LOG(Warn, "Could not get sample %s from TRUN, TFHD or TREX box(es)!", name);
    return 0;
  }
};

constexpr Fallback kDuration{"duration", TFHD::SampleDuration, &TFHD::getDefaultSampleDuration,
                             &TREX::getDefaultSampleDuration};
constexpr Fallback kSize{"size", TFHD::SampleSize, &TFHD::getDefaultSampleSize, &TREX::getDefaultSampleSize};
constexpr Fallback kFlags{"flags", TFHD::SampleFlags, &TFHD::getDefaultSampleFlags, &TREX::getDefaultSampleFlags};

} // namespace

// For example, 0x01010000 gives "noKeySample noIPicture", and 0 gives just "isKeySample".
std::string prettySampleFlags(uint32_t flags) {
  return (flags & SampleFlag::kNonSync ? "noKeySample" : "isKeySample") + wordsFor(flags, kSampleWords);
}

std::string MEHD::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[mehd] Movie Extends Header Box")
      .field("FragmentDuration", getFragmentDuration())
      .str();
}

TREX::TREX(uint32_t trackId) {
  setTrackID(trackId);
  // Sample descriptions are numbered from 1, so this names the first.
  setDefaultSampleDescriptionIndex(1);
  setDefaultSampleFlags(0);
}

std::string TREX::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[trex] Track Extends")
      .field("TrackID", getTrackID())
      .field("DefaultSampleDescriptionIndex", getDefaultSampleDescriptionIndex())
      .field("DefaultSampleDuration", getDefaultSampleDuration())
      .field("DefaultSampleSize", getDefaultSampleSize())
      .field("DefaultSampleFlags", getDefaultSampleFlags())
      .str();
}

std::string MFHD::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[mfhd] Movie Fragment Header").field("SequenceNumber", getSequenceNumber()).str();
}

// The optional 4-byte fields lie in the order of their flag bits, so a field's place follows from
// how many lower ones are set. With flags 0x38, SampleFlags has two before it, duration and size,
// and lies at 8 + 4 * 2 = 16. BaseOffset is left out of the mask because its 8 bytes are already
// in baseOffset().end(), which would make that 24.
Field TFHD::optional(Flag flag) const {
  const uint32_t earlier = getFlags() & (SampleDescription | SampleDuration | SampleSize) & (flag - 1);
  return u32(baseOffset().end() + 4 * std::popcount(earlier)).when(has(flag));
}

std::string TFHD::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[tfhd] Track Fragment Header");
  out.line("Flags", wordsFor(getFlags(), kHeaderWords)).field("TrackID", getTrackID());
  if (has(BaseOffset)) out.field("BaseDataOffset", getBaseDataOffset());
  if (has(SampleDescription)) out.field("SampleDescriptionIndex", getSampleDescriptionIndex());
  if (has(SampleDuration)) out.field("DefaultSampleDuration", getDefaultSampleDuration());
  if (has(SampleSize)) out.field("DefaultSampleSize", getDefaultSampleSize());
  if (has(SampleFlags)) out.field("DefaultSampleFlags", prettySampleFlags(getDefaultSampleFlags()));
  return out.str();
}

TFDT::TFDT() {
  // The version has to come first, as it makes the time 8 bytes wide instead of 4.
  setVersion(1);
  setBaseMediaDecodeTime(0);
}

std::string TFDT::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[tfdt] Track Fragment Base Media Decode Time Box")
      .field("BaseMediaDecodeTime", getBaseMediaDecodeTime())
      .str();
}

// The defaults are taken by value and become the result: with flags 0x300, eight bytes replace
// duration and size, while flags and offset stay as passed in.
trunSampleInformation TRUN::readRecord(std::string_view bytes, uint32_t flags, trunSampleInformation defaults) {
  Util::ByteReader reader(bytes);
  for (const RecordField &field : kRecordFields) {
    if (flags & field.flag) defaults.*field.value = reader.u32();
  }
  return defaults;
}

std::string_view TRUN::getRecords() const {
  const size_t size = recordSize(getFlags());
  // Without per-sample fields there are no bytes to give, however high the count.
  if (size == 0) return {};
  // With a count of 10, records of 8 bytes and 50 bytes left, this gives 6 records, 48 bytes.
  return payloadBytes(recordOffset(0), size * entriesHeld(getSampleInformationCount(), recordOffset(0), size));
}

void TRUN::setSampleInformation(trunSampleInformation info, uint32_t index) {
  // If the box cannot hold the record, neither the record nor the count is touched. The offset
  // depends on the run's flags, so these must be set beforehand.
  if (!growTo(recordOffset(size_t{index} + 1))) return;
  FieldSequence next(recordOffset(index));
  for (const RecordField &field : kRecordFields) {
    // The sequence advances only for fields the run has, which keeps the record packed; values
    // without a flag are dropped.
    if (has(field.flag)) set(next(4), info.*field.value);
  }
  // Rewriting an earlier sample leaves the count alone, while writing index 5 into a run of 2
  // makes it 6.
  if (index >= getSampleInformationCount()) set(kCount, index + 1);
}

trunSampleInformation TRUN::getDefaults(uint32_t index, const TFHD *tfhd, const TREX *trex) const {
  const auto unless = [&](Flag recorded, const Fallback &fallback) {
    // A recorded value gets a 0 that readRecord will replace, which avoids a needless lookup and
    // its warning.
    return has(recorded) ? 0 : fallback.from(tfhd, trex);
  };
  // The first sample's own flags go before the fragment's and the track's, but flags in its record
  // still win. The offset has no fallback and stays 0.
  return {unless(SampleDuration, kDuration), unless(SampleSize, kSize),
          index == 0 && has(FirstSampleFlags) ? getFirstSampleFlags() : unless(SampleFlags, kFlags)};
}

trunSampleInformation TRUN::getSampleInformation(uint32_t index, const TFHD *tfhd, const TREX *trex) const {
  if (index >= getSampleInformationCount()) return {};
  // The bytes may run on past this record, since readRecord takes only the front. In a run without
  // per-sample fields the defaults come back unchanged.
  return readRecord(payloadBytes(recordOffset(index)), getFlags(), getDefaults(index, tfhd, trex));
}

std::string TRUN::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[trun] Track Fragment Run");
  out.line("Flags", wordsFor(getFlags(), kRunWords));
  if (has(DataOffset)) out.field("DataOffset", getDataOffset());
  if (has(FirstSampleFlags)) out.field("FirstSampleFlags", prettySampleFlags(getFirstSampleFlags()));
  out.line("SampleInformation (", getSampleInformationCount(), "):");
  std::string_view records = getRecords();
  // The records are a whole multiple of the record size, so the last step leaves exactly nothing.
  // A size of 0 gives no records, so the loop cannot spin.
  for (size_t i = 0; !records.empty(); ++i, records.remove_prefix(recordSize(getFlags()))) {
    // Empty defaults suffice, as only fields that the run has are printed below.
    const trunSampleInformation info = readRecord(records, getFlags(), {});
    std::string text;
    for (const auto &[flag, value, label] : kRecordFields) {
      if (!has(flag)) continue;
      text += label + (flag == SampleFlags ? prettySampleFlags(info.*value) : std::to_string(info.*value));
    }
    out.lineAt(2, "[", i, "]", text);
  }
  return out.str();
}

} // namespace MP4
