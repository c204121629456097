/*
 * Builds the initialisation segment and the fragment headers of one track from its metadata,
 * putting small boxes together into larger ones and returning their bytes. Track ties the metadata
 * to a track index and turns times or fragment numbers into a PartRange, from which the "moof",
 * its size and the payload size all follow. The sizes are worked out without building any box, so
 * the size constants must agree with the fields that fragmentHeader, decodeTime and sampleRun set.
 * No state is kept between calls: the caller supplies the range and the sequence number.
 */
#include "mp4/cmaf.h"

#include "base/log.h"
#include "base/timing.h"
#include "mp4/box_header.h"
#include "mp4/boxes.h"
#include "stream/kxsc_meta.h"

namespace CMAF {

// Computed once during static initialisation, so a later change of the system clock does not shift
// the times of a running stream.
const uint64_t unixBootDiff = Util::unixMS() - Util::bootMS();

namespace {

using namespace MP4;

constexpr uint32_t kTimeScale = 1000;
// A "moof" without samples: 8 bytes for its own header, 16 for "mfhd", 8 for "traf", 24 for
// "tfhd", 20 for "tfdt" with a 64-bit time and 24 for "trun". Any change to the flags set in
// fragmentHeader or sampleRun must be matched here.
constexpr size_t kEmptyMoofSize = 100;
// Duration, size and offset, 4 bytes each, as chosen by the flags in sampleRun.
constexpr size_t kSampleRecordSize = 12;
constexpr size_t kMdatHeaderSize = BoxHeader::kShort;
constexpr uint32_t kSyncSample = SampleFlag::kIndependent;
constexpr uint32_t kDependentSample = SampleFlag::kDependent | SampleFlag::kNonSync;

// Parts from `first` up to but not including `end`. A reversed range counts as empty instead of
// wrapping; parts 50 to 53 are 3 parts, with a "moof" of 100 + 3 * 12 = 136 bytes.
struct PartRange {
  size_t first;
  size_t end;

  size_t count() const { return end > first ? end - first : 0; }
  size_t moofSize() const { return kEmptyMoofSize + kSampleRecordSize * count(); }
};

struct Track {
  const KXSC::Meta &meta;
  size_t index;

  uint32_t id() const { return static_cast<uint32_t>(index + 1); }
  std::string type() const { return meta.getType(index); }
  KXSC::Parts parts() const { return meta.parts(index); }
  KXSC::Keys keys() const { return meta.keys(index); }
  KXSC::Fragments fragments() const { return meta.fragments(index); }

  PartRange partsBetween(uint64_t startTime, uint64_t endTime) const {
    return {meta.getPartIndex(startTime, index), meta.getPartIndex(endTime, index)};
  }

  // A fragment ends where the next one starts, and the last one ends with the track's valid parts.
  // With fragments that start at parts 0 and 50 and an end of 80, fragment 1 is {50, 80}.
  PartRange partsOf(size_t fragment) const {
    const auto start = [&](size_t number) {
      return number < fragments().getEndValid() ? keys().getFirstPart(fragments().getFirstKey(number))
                                                : parts().getEndValid();
    };
    return {start(fragment), start(fragment + 1)};
  }

  // One past the last fragment gives the track's last time, which lets segmentIndex ask for
  // `fragment + 1` without a special case.
  uint64_t startOf(size_t fragment) const {
    return fragment < fragments().getEndValid() ? keys().getTime(fragments().getFirstKey(fragment))
                                                : meta.getLastms(index);
  }

  size_t bytesIn(PartRange range) const {
    const KXSC::Parts table = parts();
    size_t total = 0;
    for (size_t part = range.first; part < range.end; ++part) total += table.getSize(part);
    return total;
  }
};

FTYP fileType() {
  FTYP ftyp;
  size_t index = 0;
  for (const char *brand : {"cmfc", "isom", "dash", "iso9"}) ftyp.setCompatibleBrands(brand, index++);
  return ftyp;
}

template <class Entry>
Entry entryWithBitrates(const Track &track) {
  BTRT rates;
  rates.setDecodingBufferSize(UINT32_MAX);
  // The metadata counts bytes per second and the box wants bits, hence the factor of 8.
  rates.setMaxBitrate(static_cast<uint32_t>(8 * track.meta.getMaxBps(track.index)));
  rates.setAverageBitrate(static_cast<uint32_t>(8 * track.meta.getBps(track.index)));
  Entry entry(track.meta, track.index);
  // The index equals the count, so the bitrates go behind the boxes that the entry's constructor
  // has already added.
  entry.setBoxEntry(entry.getBoxEntryCount(), rates);
  return entry;
}

STSD sampleDescription(const Track &track) {
  STSD stsd(0, 0);
  if (track.type() == "video") {
    stsd.setEntry(entryWithBitrates<VisualSampleEntry>(track), 0);
  } else if (track.type() == "audio") {
    stsd.setEntry(entryWithBitrates<AudioSampleEntry>(track), 0);
  } else if (track.type() == "meta") {
    TextSampleEntry entry(track.meta, track.index);
    entry.setFontTableBox(FontTableBox());
    stsd.setEntry(entry, 0);
  }
  return stsd;
}

Box mediaHeader(const Track &track) {
  if (track.type() == "video") return VMHD(0, 1);
  if (track.type() == "audio") return SMHD();
  return NMHD();
}

TRAK trackBox(const Track &track) {
  TKHD tkhd(track.meta, track.index);
  tkhd.setDuration(0);
  // The sample tables stay empty because each fragment's "trun" lists its own samples.
  const auto stbl = containerOf<STBL>(sampleDescription(track), STTS(0), STSC(0), STSZ(0), STCO(0));
  const auto minf = containerOf<MINF>(mediaHeader(track), containerOf<DINF>(DREF()), stbl);
  const MDHD mdhd(0, track.meta.getLang(track.index));
  return containerOf<TRAK>(tkhd, containerOf<MDIA>(mdhd, HDLR(track.type(), track.type()), minf));
}

MVEX fragmentDefaults(const Track &track) {
  MVEX mvex;
  // Only video on demand has a total duration to declare; for a live track the box is left out.
  if (track.meta.getVod()) {
    MEHD mehd;
    mehd.setFragmentDuration(track.meta.getDuration(track.index));
    mvex.append(mehd);
  }
  TREX trex(track.id());
  // Merely a fallback, as sampleRun writes a duration for every sample.
  trex.setDefaultSampleDuration(kTimeScale);
  mvex.append(trex);
  return mvex;
}

SIDX segmentIndex(const Track &track) {
  constexpr uint8_t kSapType1 = 0x10;
  const auto firstKeyTime = static_cast<int64_t>(track.keys().getTime(0) - track.meta.getFirstms(track.index));
  SIDX sidx;
  sidx.setReferenceID(track.id());
  sidx.setTimescale(kTimeScale);
  // A negative offset on the first part could put the earliest time below zero, so it is clamped:
  // key time 0 with offset -40 gives 0, with offset 80 it gives 80.
  sidx.setEarliestPresentationTime(std::max<int64_t>(firstKeyTime + track.parts().getOffset(0), 0));
  sidx.setReferenceCount(0);
  for (size_t fragment = 0; fragment < track.fragments().getEndValid(); ++fragment) {
    const PartRange range = track.partsOf(fragment);
    // Must equal what is written for the fragment, or players seek to the wrong byte. Three parts
    // with 5000 bytes of media give 136 + 8 + 5000 = 5144.
    const size_t size = range.moofSize() + kMdatHeaderSize + track.bytesIn(range);
    const uint64_t start = track.startOf(fragment);
    // Keeps the duration from wrapping if the following time lies before the start.
    const uint64_t end = std::max(start, track.startOf(fragment + 1));
    sidx.setReference({.referencedSize = static_cast<uint32_t>(size),
                       .subSegmentDuration = static_cast<uint32_t>(end - start),
                       .sapStart = true,
                       .sapType = kSapType1},
                      fragment);
  }
  return sidx;
}

TFHD fragmentHeader(const Track &track) {
  TFHD tfhd;
  // With the "moof" as base, the data offset in sampleRun counts from the first byte of the
  // "moof", wherever the fragment lies in the file.
  tfhd.setFlags(TFHD::BaseIsMoof | TFHD::SampleDescription | TFHD::SampleFlags);
  tfhd.setTrackID(track.id());
  // Entries are numbered from 1, and sampleDescription writes at most one.
  tfhd.setSampleDescriptionIndex(1);
  // Holds for all samples but the first, whose flags sampleRun sets itself. Outside video, every
  // sample can be decoded on its own.
  tfhd.setDefaultSampleFlags(track.type() == "video" ? kDependentSample : kSyncSample);
  return tfhd;
}

TFDT decodeTime(const Track &track, uint64_t time, bool utcTime) {
  if (track.meta.getVod()) {
    // The minimum turns a time before the track's first packet into 0 instead of a huge unsigned
    // number.
    time -= std::min(time, track.meta.getFirstms(track.index));
  } else if (utcTime) {
    // Two steps: the stream's offset leads to the boot clock, and unixBootDiff from there to Unix
    // time.
    time += track.meta.getBootMsOffset() + unixBootDiff;
  }
  TFDT tfdt;
  tfdt.setBaseMediaDecodeTime(time);
  return tfdt;
}

/// Whether a decoder can start at `part`, the first one at or after `time`.
bool isSync(const Track &track, size_t part, uint64_t time) {
  if (track.type() != "video") return true;
  const KXSC::Keys keys = track.keys();
  // A time within the last part of a key leads to the first part of the next one.
  const size_t key = keys.findKey(time);
  // The bounds check matters for `key + 1`, which may lie past the last valid key.
  const auto starts = [&](size_t number) { return number < keys.getEndValid() && keys.getFirstPart(number) == part; };
  return starts(key) || starts(key + 1);
}

TRUN sampleRun(const Track &track, PartRange range, uint64_t startTime, uint64_t endTime) {
  TRUN trun;
  trun.setFlags(TRUN::DataOffset | TRUN::FirstSampleFlags | TRUN::SampleDuration | TRUN::SampleSize |
                TRUN::SampleOffsets);
  // Leads past the whole "moof" and the "mdat" header to the first media byte; with 3 parts that
  // is 136 + 8 = 144.
  trun.setDataOffset(static_cast<uint32_t>(range.moofSize() + kMdatHeaderSize));
  trun.setFirstSampleFlags(isSync(track, range.first, startTime) ? kSyncSample : kDependentSample);

  const KXSC::Parts parts = track.parts();
  uint64_t time = startTime;
  for (size_t part = range.first; part < range.end; ++part) {
    // The last sample takes whatever remains up to `endTime`, so that the next fragment's decode
    // time follows on without a gap. For a range from 0 to 100 with three parts of 40 the
    // durations are 40, 40 and 20. If the earlier parts already reach past the end, the last one
    // gets 0.
    const uint64_t duration = part + 1 < range.end ? parts.getDuration(part) : endTime - std::min(time, endTime);
    // Only version 1 declares its offsets signed.
    if (parts.getOffset(part) < 0) trun.setVersion(1);
    trun.setSampleInformation({.sampleDuration = static_cast<uint32_t>(duration),
                               .sampleSize = static_cast<uint32_t>(parts.getSize(part)),
                               .sampleOffset = static_cast<uint32_t>(parts.getOffset(part))},
                              static_cast<uint32_t>(part - range.first));
    time += duration;
  }
  return trun;
}

} // namespace

std::string trackHeader(const KXSC::Meta &meta, size_t index, bool) {
  const Track track{meta, index};
  std::string header(fileType().boxBytes());
  header += containerOf<MOOV>(MVHD(0), trackBox(track), fragmentDefaults(track)).boxBytes();
  // The index needs all fragments to be known, so a live stream goes without. It comes last,
  // directly before the first fragment.
  if (meta.getVod()) header += segmentIndex(track).boxBytes();
  return header;
}

std::string keyHeader(const KXSC::Meta &meta, size_t index, uint64_t startTime, uint64_t endTime,
                      uint64_t sequenceNumber, bool, bool utcTime) {
  const Track track{meta, index};
  const PartRange range = track.partsBetween(startTime, endTime);
  // An empty range is only logged; the result is still a "moof", with a "trun" that has no
  // samples.
  if (range.count() == 0) {
    VESK_LOG(Warn,
             "Empty CMAF header for track %zu: %" PRIu64 "-%" PRIu64 " contains no packets (first: %" PRIu64
             ", last: %" PRIu64 "), firstPart=%zu, lastPart=%zu",
             index, startTime, endTime, meta.getFirstms(index), meta.getLastms(index), range.first, range.end);
  }
  const auto traf = containerOf<TRAF>(fragmentHeader(track), decodeTime(track, startTime, utcTime),
                                      sampleRun(track, range, startTime, endTime));
  // The box holds 32 bits, so a larger sequence number keeps its low half.
  return std::string(containerOf<MOOF>(MFHD(static_cast<uint32_t>(sequenceNumber)), traf).boxBytes());
}

size_t keyHeaderSize(const KXSC::Meta &meta, size_t track, uint64_t startTime, uint64_t endTime) {
  // Equals the length of what keyHeader returns for the same range, as both take it from
  // partsBetween.
  return Track{meta, track}.partsBetween(startTime, endTime).moofSize();
}

size_t keyHeaderSize(const KXSC::Meta &meta, size_t track, size_t fragment) {
  return Track{meta, track}.partsOf(fragment).moofSize();
}

size_t payloadSize(const KXSC::Meta &meta, size_t index, uint64_t startTime, uint64_t endTime) {
  const Track track{meta, index};
  return track.bytesIn(track.partsBetween(startTime, endTime));
}

} // namespace CMAF
