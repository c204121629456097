#include "input/mp4_index.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/log.h"
#include "base/threads.h"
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
/// The index may cost this many times the file's size and a little more. A real film is far from that: 90 minutes of
/// 720p in 4 GiB have 415,000 samples, whose 44 MiB are a 370th of what its size allows.
constexpr uint64_t kIndexBytesPerFileByte = 4, kIndexBytesOfAnyFile = 8 << 20;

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
    samples.resize(readers.size());
    collectSamples();
  }

  void readFragment(const MP4::MOOF &fragment, uint64_t position) {
    MP4::readFragment(readers, fragment, position);
    collectSamples();
  }

  void collectSamples() {
    // Counted before anything is kept, since a few bytes of table can claim millions of samples of one byte.
    uint64_t claimed = sampleCount;
    for (const MP4::TrackHeader &reader : readers) claimed += reader.compatible() ? reader.size() : 0;
    if (claimed > mostSamplesForSize())
      throw SourceError("it has too many samples for its size (" + std::to_string(claimed) + " in " +
                        std::to_string(source.size()) + " bytes)");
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
    return (size * kIndexBytesPerFileByte + kIndexBytesOfAnyFile) / kIndexBytesPerSample;
  }

  void addSample(std::vector<IndexedSample> &track, const MP4::Sample &sample, std::string_view type) {
    if (!sample.size) return;
    if (sample.position > source.size() || sample.size > source.size() - sample.position || sample.size > INT32_MAX)
      throw SourceError("the file is cut off: its index names media beyond its end");
    mediaBytes += sample.size;
    if (mediaBytes / kMostUsesOfAByte > source.size())
      throw SourceError("the file is damaged: its index names far more media than it holds");
    track.push_back({.position = sample.position,
                     .time = sample.decodeTicks,
                     .offset = sample.offsetTicks,
                     .size = sample.size & INT32_MAX,
                     .keyframe = sample.keyframe && type == "video"});
  }

  std::vector<IndexedTrack> usableTracks() {
    std::vector<IndexedTrack> tracks;
    for (size_t track = 0; track < readers.size(); ++track) {
      const MP4::TrackHeader &reader = readers[track];
      if (reader.compatible() && !samples[track].empty())
        tracks.push_back({reader, std::move(samples[track])});
      else
        VESK_LOG(Warn, "Skipping track %zu: %s", reader.trackId,
                 reader.compatible() ? "it has no samples" : reader.incompatibility.c_str());
    }
    if (tracks.empty()) throw SourceError("it has no track that can be used");
    return tracks;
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
