// The processor time to index a film's tracks and visit every sample: 30 fps video with B-frames, and AAC at 48 kHz.
#include "mp4/boxes.h"
#include "mp4/track_header.h"

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

using namespace MP4;

constexpr double kLimitMsPerHour = 25;

struct Media {
  const char *type;
  uint32_t timeScale;
  uint32_t duration;

  // The product is taken in 64 bits, since 90000 ticks a second outgrow 32 bits after about 13
  // hours. The division drops a partial sample: two seconds of audio are 96000 / 1024, so 93
  // samples.
  uint32_t samplesIn(uint32_t seconds) const { return uint64_t{seconds} * timeScale / duration; }
  // Goes through string_view to compare the characters; two plain pointers would compare
  // addresses.
  bool reordered() const { return std::string_view(type) == "video"; }
};
constexpr Media kMedia[] = {{"video", 90000, 3000}, {"audio", 48000, 1024}};

uint32_t sizeOf(uint32_t sample) { return 300 + sample % 977; }

// Writes one size entry per sample, and for video one composition offset too, with no merging of
// equal runs, so these tables grow with the film. With no samples the loop leaves them empty.
// perChunk divides the index, so it must not be 0 when there are samples.
TRAK makeTrack(const Media &media, uint32_t id, uint32_t samples, uint32_t perChunk) {
  STTS stts;
  CTTS ctts;
  STSS stss;
  STSZ stsz;
  STSC stsc;
  CO64 co64;
  stts.setSTTSEntry({samples, media.duration}, 0);
  stsc.setSTSCEntry({1, perChunk, 1}, 0);
  for (uint32_t i = 0; i < samples; ++i) {
    stsz.setEntrySize(sizeOf(i), i);
    // With perChunk 1 each sample starts a chunk 4000 bytes after the one before, more than the
    // largest size of 1276. With UINT32_MAX only index 0 does, so a single chunk holds the track.
    if (i % perChunk == 0) co64.setChunkOffset(uint64_t{i} * 4000, i / perChunk);
    if (media.reordered()) ctts.setCTTSEntry({1, static_cast<int32_t>(i % 3 * media.duration)}, i);
    // Sample numbers count from 1 but table entries from 0: index 60 becomes entry 1 with the
    // value 61.
    if (media.reordered() && i % 60 == 0) stss.setSampleNumber(i + 1, i / 60);
  }
  MDHD mdhd;
  mdhd.setTimeScale(media.timeScale);
  const auto minf = containerOf<MINF>(containerOf<STBL>(stts, ctts, stss, stsz, stsc, co64));
  return containerOf<TRAK>(TKHD(id), containerOf<MDIA>(mdhd, HDLR(media.type), minf));
}

MOOV makeMovie(uint32_t seconds, uint32_t perChunk) {
  MOOV moov;
  for (uint32_t id = 0; const Media &media : kMedia) {
    moov.append(makeTrack(media, ++id, media.samplesIn(seconds), perChunk));
  }
  return moov;
}

MOOF makeFragment(uint32_t seconds) {
  MOOF moof;
  // Numbers the tracks in the same order as makeMovie, video 1 and audio 2, so the fragment's ids
  // match the movie's.
  for (uint32_t id = 0; const Media &media : kMedia) {
    TFHD tfhd;
    tfhd.setFlags(TFHD::SampleDuration | TFHD::SampleFlags);
    tfhd.setTrackID(++id);
    tfhd.setDefaultSampleDuration(media.duration);
    TRUN trun;
    trun.setFlags(TRUN::SampleSize | (media.reordered() ? uint32_t{TRUN::SampleOffsets} : 0));
    for (uint32_t i = 0; i < media.samplesIn(seconds); ++i) trun.setSampleInformation({0, sizeOf(i), 0, i % 3}, i);
    moof.append(containerOf<TRAF>(tfhd, trun));
  }
  return moof;
}

size_t visit(std::vector<TrackHeader> &tracks, bool backwards = false) {
  size_t visited = 0;
  for (auto &track : tracks) {
    for (size_t i = 0, count = track.size(); i < count; ++i) {
      // Sizes start at 300, so the sum equals the number of samples; it also gives each getSample
      // call a result that is used.
      visited += track.getSample(backwards ? count - 1 - i : i).size > 0;
    }
  }
  return visited;
}

void report(const char *name, uint32_t hours, bool limited, const std::function<size_t()> &work) {
  double best = 1e9;
  size_t samples = 0;
  for (int attempt = 0; attempt < 7; ++attempt) {
    const std::clock_t start = std::clock();
    samples = work();
    best = std::min(best, 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  std::printf("%-20s %u h %8zu samples %7.1f ms", name, hours, samples, best);
  if (limited) std::printf("  (limit %.0f ms)", kLimitMsPerHour * hours);
  std::puts("");
}

void reportPlain(const char *name, uint32_t hours, uint32_t perChunk, bool backwards) {
  const MOOV moov = makeMovie(3600 * hours, perChunk);
  report(name, hours, !backwards, [&] {
    auto tracks = readTracks(moov);
    return visit(tracks, backwards);
  });
}

void reportFragmented(uint32_t hours) {
  constexpr uint32_t kFragmentSeconds = 2;
  // Zero seconds give tracks with their ids and time scales but no samples; those come from the
  // fragment alone, which holds 60 video and 93 audio samples.
  const MOOV moov = makeMovie(0, 1);
  const MOOF moof = makeFragment(kFragmentSeconds);
  report("fragmented", hours, true, [&] {
    auto tracks = readTracks(moov);
    size_t visited = 0;
    for (uint32_t second = 0; second < 3600 * hours; second += kFragmentSeconds) {
      readFragment(tracks, moof, second);
      visited += visit(tracks);
    }
    return visited;
  });
}

} // namespace

int main() {
  for (const uint32_t hours : {2, 4}) {
    reportPlain("a chunk per sample", hours, 1, false);
    reportPlain("one chunk", hours, UINT32_MAX, false);
    reportPlain("one chunk, backwards", hours, UINT32_MAX, true);
    reportFragmented(hours);
  }
}
