/*
 * Reads, writes and prints the encryption data kept for each sample in "senc" and in its UUID
 * form, and handles the two boxes that give the sizes and offsets of such data. Samples vary in
 * length, so one cannot be located by arithmetic: a walk starts behind the count and steps over
 * them in turn. Both encryption boxes share that walk and the helpers built on it, each passing in
 * its flags and the place of its count. The size and offset boxes have entries of fixed width and
 * index them directly.
 */
#include "mp4/sample_encryption.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/log.h"
#include "mp4/printout.h"

namespace MP4 {
namespace {

using EncryptedSample = UUID_SampleEncryption_Sample;

constexpr size_t kVectorSize = 8;
// Two bytes of clear length and four of encrypted length.
constexpr size_t kEntrySize = 6;

/// A walk over the list that both forms of the box end in: a 32-bit count, then the samples.
class SampleWalk {
public:
  SampleWalk(const Box &box, size_t countOffset, uint32_t flags)
      : first_(countOffset + 4), count_(box.getInt32(countOffset)), hasEntries_(flags & SENC::kHasEntries),
        reader_(box.payloadBytes(first_)) {}

  uint32_t count() const { return count_; }
  bool hasEntries() const { return hasEntries_; }
  size_t offset() const { return first_ + reader_.position(); }

  /// False if the box holds fewer samples.
  bool skip(size_t samples) {
    while (samples > 0 && nextBytes()) --samples;
    // Skipping exactly as many samples as are counted succeeds and leaves offset() right behind
    // the last one, which is where an append goes.
    return samples == 0;
  }

  std::optional<EncryptedSample> next() {
    const auto bytes = nextBytes();
    if (!bytes) return std::nullopt;
    Util::ByteReader reader(*bytes);
    // Braces evaluate left to right, so the vector is read before the entry count. The bytes are
    // those of one sample, so the loop below can run until none are left: 22 bytes are 8 of
    // vector, 2 of count and two entries of 6.
    EncryptedSample sample{std::string(*reader.text(kVectorSize)), reader.u16()};
    while (!reader.empty()) sample.Entries.push_back({reader.u16(), reader.u32()});
    return sample;
  }

private:
  std::optional<Util::Bytes> nextBytes() {
    // Bytes behind the counted samples are not taken for more samples. The counter rises on
    // failing calls too, so a walk that has used up the count stays at its end.
    if (passed_++ >= count_) return std::nullopt;
    const Util::Bytes rest = reader_.rest();
    reader_.skip(kVectorSize);
    if (hasEntries_) reader_.skip(kEntrySize * reader_.u16());
    // With 100 bytes left and one entry, 8 + 2 + 6 are skipped, 84 remain, and the first 16 are
    // returned.
    return reader_.ok() ? std::optional(rest.first(rest.size() - reader_.remaining())) : std::nullopt;
  }

  // Must stay declared before `reader_`: members are initialised in this order, and the reader
  // starts at `first_`.
  size_t first_;
  uint32_t count_;
  bool hasEntries_;
  Util::ByteReader reader_;
  size_t passed_ = 0;
};

std::string encode(const EncryptedSample &sample, bool withEntries) {
  std::string bytes = sample.InitializationVector;
  // Pads or cuts to the width that the walk assumes; any other would put it out of step.
  bytes.resize(kVectorSize);
  if (!withEntries) return bytes;
  Util::appendBigEndian(bytes, sample.Entries.size(), 2);
  for (const auto &entry : sample.Entries) {
    Util::appendBigEndian(bytes, entry.BytesOfClearData, 2);
    Util::appendBigEndian(bytes, entry.BytesOfEncryptedData, 4);
  }
  return bytes;
}

// Starts from sample 0 each time, so the cost grows with `number`; code that needs all samples
// keeps a single walk instead. If the count runs out during the skip, next() finds nothing either
// and the result is empty.
EncryptedSample readSample(SampleWalk walk, size_t number) {
  walk.skip(number);
  return walk.next().value_or(EncryptedSample{});
}

// With a count of 3, number 2 replaces the last sample, number 3 appends and raises the count to
// 4, and number 4 is refused because sample 3 does not exist yet.
void writeSample(Box &box, size_t countOffset, uint32_t flags, const EncryptedSample &sample, size_t number) {
  SampleWalk walk(box, countOffset, flags);
  if (!walk.skip(number)) {
    VESK_LOG(Error, "First fill intermediate entries!");
  } else if (box.overwrite(walk.offset(), encode(sample, walk.hasEntries())) && number == walk.count()) {
    // Only after the bytes are written, so that the count never covers a sample that could not be
    // stored.
    box.setInt32(walk.count() + 1, countOffset);
  }
}

std::string printSamples(Printout &out, SampleWalk walk) {
  out.field("Sample Count", walk.count());
  // Ends at the first sample that the box does not hold, so fewer may be listed than the count
  // printed above.
  for (size_t number = 0; const auto sample = walk.next(); ++number) {
    out.line("[", number, "]").lineAt(3, "Initialization Vector: 0x", hexBytes(sample->InitializationVector));
    if (walk.hasEntries()) out.lineAt(3, "Number of entries: ", sample->NumberOfEntries);
    for (size_t i = 0; i < sample->Entries.size(); ++i) {
      out.lineAt(3, "[", i, "]")
          .lineAt(5, "Bytes clear: ", sample->Entries[i].BytesOfClearData)
          .lineAt(5, "Bytes encrypted: ", sample->Entries[i].BytesOfEncryptedData);
    }
  }
  return out.str();
}

std::string printEntries(Printout &out, const auto &box, size_t held) {
  out.field("Entry Count", box.getEntryCount());
  for (size_t i = 0; i < held; ++i) out.lineAt(2, "[", i, "]: ", box.getEntrySize(i));
  return out.str();
}

} // namespace

EncryptedSample SENC::getSample(size_t number) const { return readSample({*this, 4, getFlags()}, number); }

void SENC::setSample(const EncryptedSample &sample, size_t number) {
  writeSample(*this, 4, getFlags(), sample, number);
}

std::string SENC::toPrettyString(uint32_t indent) const {
  Printout out = Printout::ofFullBox(*this, indent, "[senc] Sample Encryption Box");
  return printSamples(out, {*this, 4, getFlags()});
}

UUID_SampleEncryption::UUID_SampleEncryption(const SENC &senc) {
  // Comes before any use of countOffset(), which depends on the flags. Flag 1 is clear here, so
  // the count lies at 20.
  setFlags(SENC::kHasEntries);
  std::string samples;
  uint32_t count = 0;
  for (SampleWalk walk(senc, 4, senc.getFlags()); const auto sample = walk.next(); ++count) {
    // Always with an entry count, to match the flag set above. A sample from a box without entries
    // gets a count of 0 and takes 10 bytes.
    samples += encode(*sample, true);
  }
  // The number of samples found, which is lower than the one `senc` states if that box is cut
  // short. It is stored first so that payloadSize() then points right behind it.
  setInt32(count, countOffset());
  overwrite(payloadSize(), samples);
}

EncryptedSample UUID_SampleEncryption::getSample(size_t number) const {
  return readSample({*this, countOffset(), getFlags()}, number);
}

void UUID_SampleEncryption::setSample(const EncryptedSample &sample, size_t number) {
  writeSample(*this, countOffset(), getFlags(), sample, number);
}

std::string UUID_SampleEncryption::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, title("Sample Encryption Box"));
  out.field("Version", getVersion()).field("Flags", getFlags());
  if (overrides()) out.field("Algorithm ID", getAlgorithmID()).field("IV Size", getIVSize()).field("Key ID", getKID());
  return printSamples(out, {*this, countOffset(), getFlags()});
}

SAIZ::SAIZ(size_t samples) {
  set(count(), samples);
  // One byte of value 16 for each sample.
  overwrite(count().end(), std::string(samples, 16));
}

size_t SAIZ::getEntrySize(size_t index) const {
  if (index >= getEntryCount()) return SIZE_MAX;
  return getDefaultSampleSize() ? getDefaultSampleSize() : getInt8(count().end() + index);
}

std::string SAIZ::toPrettyString(uint32_t indent) const {
  Printout out = Printout::ofFullBox(*this, indent, "[saiz] Sample Auxiliary Information Size Box");
  out.field("Default Sample Size", getDefaultSampleSize());
  return printEntries(out, *this, entriesHeld(getEntryCount(), count().end(), 1));
}

SAIO::SAIO(size_t offset) {
  set(count(), 1);
  set(entry(0), offset);
}

std::string SAIO::toPrettyString(uint32_t indent) const {
  Printout out = Printout::ofFullBox(*this, indent, "[saio] Sample Auxiliary Information Offset Box");
  // The first entry gives the start of the list and the width of each entry, 4 or 8 bytes
  // depending on the version.
  return printEntries(out, *this, entriesHeld(getEntryCount(), entry(0).offset, entry(0).size));
}

} // namespace MP4
