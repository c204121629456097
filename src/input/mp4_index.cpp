#include "input/mp4_index.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/log.h"
#include "base/threads.h"
#include "codec/nal.h"
#include "mp4/box_header.h"
#include "mp4/track_header.h"

#include <algorithm>

namespace Vesk {

namespace {

// A few bytes of a hostile file can claim any amount. These allow for a day of film.
constexpr uint64_t kLargestIndexBox = 256 << 20;
constexpr uint64_t kMostSamples = 16'000'000;
/// Samples may share their bytes, but pages are as large as their samples, whatever the size of the file.
constexpr uint64_t kMostUsesOfAByte = 4;
/// What a sample costs the host once indexed, whatever its size: 24 bytes here, and some 86 in the stream's records.
constexpr uint64_t kIndexBytesPerSample = 112;
constexpr const char *kCutOff = "the file is cut off: its index names media beyond its end";
/// The index may cost this many times the file's size and a little more. A real film is far from that: 90 minutes of
/// 720p in 4 GiB have 415,000 samples, whose 44 MiB are a 370th of what its size allows.
constexpr uint64_t kIndexBytesPerFileByte = 4, kIndexBytesOfAnyFile = 8 << 20;
/// Quiet media is small for its samples: an hour of silent AAC has 168,751 of them in 1.4 MB, and two hours of a still
/// picture with quiet sound half a million in 7.5 MB. Any file may cost the host this much, however small it is.
constexpr uint64_t kIndexBytesAlwaysAllowed = 128 << 20;

/// Where a decoder configuration says how long the length prefix before each NAL unit is.
struct UnitPrefix {
  const char *codec;
  const char *box;
  size_t offset;
};
constexpr UnitPrefix kUnitPrefixes[] = {{"H264", "avcC", nalu::kAvccPrefixSizeAt},
                                        {"HEVC", "hvcC", nalu::kHvccPrefixSizeAt}};
/// Of a file that has no track to play, the refused tracks that its refusal names.
constexpr size_t kMostRefusalsTold = 4;
/// A key frame this large is not read ahead of time to check its units.
constexpr uint32_t kLargestCheckedFrame = 16 << 20;

class MovieIndexer {
public:
  explicit MovieIndexer(Source &source) : source(source) {}

  std::vector<IndexedTrack> run() {
    for (uint64_t position = 0; position < source.size() && (!movieSeen || isFragmented);) {
      if (Util::stopRequested()) throw SourceError("stopped");
      position += readBoxAt(position);
    }
    if (!movieSeen) throw SourceError("it has no \"moov\" box, so it is not a complete MP4 or MOV file");
    return usableTracks();
  }

private:
  /// Gives the size of the box.
  uint64_t readBoxAt(uint64_t position) {
    const uint64_t rest = source.size() - position;
    std::string head(std::min<uint64_t>(rest, MP4::BoxHeader::kLong), '\0');
    source.readApart(position, head);
    std::optional<MP4::BoxHeader> header = MP4::BoxHeader::parse(head);
    if (header && !header->boxSize) header->boxSize = rest;
    if (!header || !header->fitsIn(rest))
      throw SourceError(position ? "the file is cut off or damaged" : "it is not an MP4 or MOV file");

    if (header->type == "moov" && !movieSeen)
      readMovie(load(position, header->boxSize).as<MP4::MOOV>());
    else if (header->type == "moof" && movieSeen)
      readFragment(load(position, header->boxSize).as<MP4::MOOF>(), position);
    return header->boxSize;
  }

  /// A view that lasts until the next call.
  MP4::Box load(uint64_t position, uint64_t size) {
    if (size > kLargestIndexBox) throw SourceError("its index is too large");
    boxBytes.resize(size);
    source.readApart(position, boxBytes);
    // The last box of a file may leave its size open.
    if (!Util::ByteReader(boxBytes).u32()) Util::storeBigEndian(boxBytes.data(), size, 4);
    return MP4::Box::view(boxBytes.data(), boxBytes.size());
  }

  void readMovie(const MP4::MOOV &movie) {
    movieSeen = true;
    isFragmented = static_cast<bool>(movie.getChild<MP4::MVEX>());
    readers = MP4::readTracks(movie);
    if (readers.empty()) throw SourceError("it has no track that can be used, as " + whyNoTrack(movie));
    samples.resize(readers.size());
    collectSamples();
  }

  /// Every walk through the boxes of a movie ends at the first that does not lie wholly inside it.
  static std::string whyNoTrack(const MP4::MOOV &movie) {
    const std::string damage = MP4::damagedChild(movie.payloadBytes(), "moov");
    return damage.empty() ? "its 'moov' box holds no 'trak' box" : damage;
  }

  void readFragment(const MP4::MOOF &fragment, uint64_t position) {
    MP4::readFragment(readers, fragment, position);
    collectSamples();
  }

  void collectSamples() {
    // Counted before anything is kept, since a few bytes of table can claim millions of samples of one byte.
    uint64_t claimed = sampleCount;
    for (const MP4::TrackHeader &reader : readers) claimed += reader.compatible() ? reader.size() : 0;
    if (claimed > mostSamplesForSize()) {
      // A download that broke off is small for the samples that its index names, and that is the thing to tell.
      if (namesMediaBeyondEnd()) throw SourceError(kCutOff);
      throw SourceError("it has too many samples for its size (" + std::to_string(claimed) + " in " +
                        std::to_string(source.size()) + " bytes)");
    }
    for (size_t track = 0; track < readers.size(); ++track) {
      MP4::TrackHeader &reader = readers[track];
      if (!reader.compatible()) continue;
      if (reader.size() > kMostSamples - sampleCount) {
        reader.incompatibility = "it has too many samples";
        continue;
      }
      sampleCount += reader.size();
      if (samples[track].empty()) samples[track].reserve(std::min<uint64_t>(reader.size(), source.size()));
      for (size_t i = 0; i < reader.size(); ++i) addSample(samples[track], reader.getSample(i), reader.trackType);
    }
  }

  uint64_t mostSamplesForSize() const {
    const uint64_t size = std::min<uint64_t>(source.size(), UINT64_MAX / 8);
    return std::max(size * kIndexBytesPerFileByte + kIndexBytesOfAnyFile, kIndexBytesAlwaysAllowed) /
           kIndexBytesPerSample;
  }

  /// Whether the last sample of a track that is still in use ends beyond the end of the file.
  bool namesMediaBeyondEnd() {
    return std::ranges::any_of(readers, [&](MP4::TrackHeader &reader) {
      if (!reader.compatible() || !reader.size()) return false;
      const MP4::Sample last = reader.getSample(reader.size() - 1);
      return last.position > source.size() || last.size > source.size() - last.position;
    });
  }

  void addSample(std::vector<IndexedSample> &track, const MP4::Sample &sample, std::string_view type) {
    if (!sample.size) return;
    if (sample.position > source.size() || sample.size > source.size() - sample.position || sample.size > INT32_MAX)
      throw SourceError(kCutOff);
    mediaBytes += sample.size;
    if (mediaBytes / kMostUsesOfAByte > source.size())
      throw SourceError("the file is damaged: its index names far more media than it holds");
    track.push_back({.position = sample.position,
                     .time = sample.decodeTicks,
                     .offset = sample.offsetTicks,
                     .size = sample.size & INT32_MAX,
                     .keyframe = sample.keyframe && type == "video"});
  }

  /// Why the length prefixes that the decoder configuration declares do not cut the first key frame into its units;
  /// empty if they do, or the codec has none. Segments carry the units apart, and would carry garbage.
  std::string unitFault(const MP4::TrackDescription &track, const std::vector<IndexedSample> &samples) {
    const auto config = std::ranges::find(kUnitPrefixes, track.codec, &UnitPrefix::codec);
    if (config == std::end(kUnitPrefixes)) return "";
    const size_t prefixSize = nalu::prefixSizeAt(track.init, config->offset);
    const auto key = std::ranges::find_if(samples, [](const IndexedSample &sample) { return sample.keyframe != 0; });
    const IndexedSample &frame = key == samples.end() ? samples.front() : *key;
    if (frame.size > kLargestCheckedFrame) return "";
    std::string bytes(frame.size, '\0');
    source.read(frame.position, bytes);
    if (nalu::fillsFrame(bytes, prefixSize)) return "";
    return "the NAL length size of " + std::to_string(prefixSize) + " in its '" + config->box +
           "' box does not fit its first key frame";
  }

  std::vector<IndexedTrack> usableTracks() {
    std::vector<IndexedTrack> tracks;
    std::vector<Refusal> refusals;
    for (size_t track = 0; track < readers.size(); ++track) {
      MP4::TrackHeader &reader = readers[track];
      if (reader.compatible() && !samples[track].empty()) reader.incompatibility = unitFault(reader, samples[track]);
      if (reader.compatible() && !samples[track].empty()) {
        tracks.push_back({reader, std::move(samples[track])});
        continue;
      }
      const std::string &why = reader.compatible() ? "it has no samples" : reader.incompatibility;
      VESK_LOG(Warn, "Skipping track %zu: %s", reader.trackId, why.c_str());
      refusals.push_back({reader.trackId, why});
    }
    if (tracks.empty()) throw SourceError(noTrackCanBeUsed(refusals));
    return tracks;
  }

  struct Refusal {
    size_t trackId;
    std::string why;
  };

  /// The user learns from the one line why the file does not play.
  static std::string noTrackCanBeUsed(const std::vector<Refusal> &refusals) {
    std::string text = "it has no track that can be used";
    if (refusals.size() == 1) return text + ", as " + refusals[0].why;
    for (size_t i = 0; i < std::min(refusals.size(), kMostRefusalsTold); ++i)
      text += (i ? "; track " : " (track ") + std::to_string(refusals[i].trackId) + ": " + refusals[i].why;
    if (refusals.size() > kMostRefusalsTold)
      text += "; " + std::to_string(refusals.size() - kMostRefusalsTold) + " more";
    return text + ")";
  }

  Source &source;
  std::string boxBytes;
  bool movieSeen = false, isFragmented = false;
  std::vector<MP4::TrackHeader> readers;
  std::vector<std::vector<IndexedSample>> samples;
  uint64_t sampleCount = 0, mediaBytes = 0;
};

} // namespace

std::vector<IndexedTrack> indexMovie(Source &source) {
  std::vector<IndexedTrack> tracks = MovieIndexer(source).run();
  alignTracks(tracks);
  return tracks;
}

} // namespace Vesk
