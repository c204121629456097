#include "mp4/fragment_boxes.h"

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
  uint32_t (TFHD::*ofFragment)() const;
  uint32_t (TREX::*ofTrack)() const;

  uint32_t from(const TFHD *tfhd, const TREX *trex) const {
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
  setVersion(1);
  setBaseMediaDecodeTime(0);
}

std::string TFDT::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[tfdt] Track Fragment Base Media Decode Time Box")
      .field("BaseMediaDecodeTime", getBaseMediaDecodeTime())
      .str();
}

TRUN::Record TRUN::firstRecord() const {
  FieldSequence next(firstSampleFlags().end());
  const auto optional = [&](Flag flag) { return next(has(flag) ? 4 : 0); };
  return {optional(SampleDuration), optional(SampleSize), optional(SampleFlags), optional(SampleOffsets)};
}

TRUN::Record TRUN::Record::later(size_t records) const {
  const auto move = [&](Field field) { return raw(field.offset + records * byteSize(), field.size); };
  return {move(duration), move(size), move(flags), move(offset)};
}

uint32_t TRUN::getHeldCount() const {
  const Record first = firstRecord();
  if (first.byteSize() == 0) return 0;
  return static_cast<uint32_t>(entriesHeld(getSampleInformationCount(), first.duration.offset, first.byteSize()));
}

void TRUN::setSampleInformation(trunSampleInformation info, uint32_t index) {
  const Record fields = firstRecord().later(index);
  if (!growTo(fields.offset.end())) return;
  set(fields.duration, info.sampleDuration);
  set(fields.size, info.sampleSize);
  set(fields.flags, info.sampleFlags);
  set(fields.offset, info.sampleOffset);
  if (index >= getSampleInformationCount()) set(kCount, index + 1);
}

trunSampleInformation TRUN::readRecord(const Record &fields, trunSampleInformation defaults) const {
  const auto value = [&](Field field, uint32_t otherwise) { return field.size ? get<uint32_t>(field) : otherwise; };
  return {value(fields.duration, defaults.sampleDuration), value(fields.size, defaults.sampleSize),
          value(fields.flags, defaults.sampleFlags), value(fields.offset, 0)};
}

trunSampleInformation TRUN::getSampleInformation(uint32_t index, const TFHD *tfhd, const TREX *trex) const {
  if (index >= getSampleInformationCount()) return {};
  Record fields = firstRecord().later(index);
  if (index == 0 && !fields.flags.size) fields.flags = firstSampleFlags();
  const auto unless = [&](Field field, const Fallback &fallback) { return field.size ? 0 : fallback.from(tfhd, trex); };
  return readRecord(fields,
                    {unless(fields.duration, kDuration), unless(fields.size, kSize), unless(fields.flags, kFlags)});
}

std::vector<trunSampleInformation> TRUN::getHeldSamples(const TFHD *tfhd, const TREX *trex) const {
  std::vector<trunSampleInformation> samples(getHeldCount());
  const Record first = firstRecord();
  for (uint32_t i = 0; i < samples.size(); ++i) {
    // From the second sample on, what the records lack is the same for all.
    samples[i] = i < 2 ? getSampleInformation(i, tfhd, trex) : readRecord(first.later(i), samples[1]);
  }
  return samples;
}

std::string TRUN::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[trun] Track Fragment Run");
  out.line("Flags", wordsFor(getFlags(), kRunWords));
  if (has(DataOffset)) out.field("DataOffset", getDataOffset());
  if (has(FirstSampleFlags)) out.field("FirstSampleFlags", prettySampleFlags(getFirstSampleFlags()));
  out.line("SampleInformation (", getSampleInformationCount(), "):");
  for (uint32_t i = 0; i < getHeldCount(); ++i) {
    const Record fields = firstRecord().later(i);
    std::string text;
    if (fields.duration.size) text += Printout::join(" Duration=", get<uint32_t>(fields.duration));
    if (fields.size.size) text += Printout::join(" Size=", get<uint32_t>(fields.size));
    if (fields.flags.size) text += Printout::join(" Flags=", prettySampleFlags(get<uint32_t>(fields.flags)));
    if (fields.offset.size) text += Printout::join(" Offset=", get<uint32_t>(fields.offset));
    out.lineAt(2, "[", i, "]", text);
  }
  return out.str();
}

} // namespace MP4
