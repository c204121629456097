// The arithmetic of `alignTracks`. It works in seconds as doubles, which are exact to well under a microsecond for
// any real film and cannot overflow for a hostile one.
#include "codec/adts.h"
#include "input/mp4_index.h"

#include <algorithm>
#include <cmath>

namespace Vesk {

namespace {

/// Some thirty years.
constexpr double kLatestMs = 1e12;

double seconds(double ticks, uint64_t timeScale) { return timeScale ? ticks / static_cast<double>(timeScale) : 0; }

uint64_t wholeMs(double time) {
  // The small addition keeps a time that is a whole ms from falling just short of it.
  return static_cast<uint64_t>(std::clamp(time * 1000 + 1e-3, 0.0, kLatestMs));
}

/// How far decoding must be brought forward for no composition offset to be negative, in ticks.
double liftOf(const IndexedTrack &track) {
  return std::max(0.0, -static_cast<double>(std::ranges::min(track.samples, {}, &IndexedSample::offset).offset));
}

/// When the first sample is decoded, on the movie's own timeline.
double startOf(const IndexedTrack &track) {
  const MP4::TrackDescription &edit = track.description;
  const double ticks = static_cast<double>(track.samples.front().time) - static_cast<double>(edit.firstMediaTicks);
  return seconds(ticks - liftOf(track), edit.timeScale) +
         seconds(static_cast<double>(edit.emptyEditTicks), edit.movieTimeScale);
}

/// The length of an AAC frame; 0 for other tracks.
double frameGridOf(const IndexedTrack &track) {
  if (track.description.codec != "AAC") return 0;
  const uint32_t configured = track.description.init.size() >= 2 ? aac::AudSpecConf::rate(track.description.init) : 0;
  return seconds(1024, configured ? configured : track.description.rate);
}

/// How much later than `start` the track must begin for its frames to lie on their grid.
double delayToGrid(const IndexedTrack &track, double start) {
  const double grid = frameGridOf(track);
  if (grid == 0) return 0;
  // Judged in the middle, since muxers stretch the first frame to close a gap.
  const double ticks = static_cast<double>(track.samples[track.samples.size() / 2].time - track.samples.front().time);
  const double middle = start + seconds(ticks, track.description.timeScale);
  return std::ceil(middle / grid - 1e-6) * grid - middle;
}

void moveTo(IndexedTrack &track, double start) {
  const uint64_t timeScale = track.description.timeScale;
  const double lift = liftOf(track), firstTicks = static_cast<double>(track.samples.front().time);
  std::optional<uint64_t> previous;
  for (IndexedSample &sample : track.samples) {
    const double decoded = start + seconds(static_cast<double>(sample.time) - firstTicks, timeScale);
    const uint64_t shown = wholeMs(decoded + seconds(sample.offset + lift, timeScale));
    // Time never runs back, and a key never shares its time with the frame before, since segments are cut by time.
    previous = sample.time = std::max(wholeMs(decoded), previous ? *previous + sample.keyframe : 0);
    sample.offset = static_cast<int32_t>(std::min<uint64_t>(shown - std::min(shown, sample.time), INT32_MAX));
  }
}

} // namespace

void alignTracks(std::vector<IndexedTrack> &tracks) {
  std::vector<double> starts;
  std::ranges::transform(tracks, std::back_inserter(starts), startOf);
  // FFmpeg takes a stream that starts at exactly 0 to have no common origin, and moves each track to 0 by itself.
  const auto aac = std::ranges::find_if(tracks, frameGridOf);
  const double origin = tracks.size() == 1 ? 0 : aac == tracks.end() ? 0.001 : frameGridOf(*aac);
  double shift = origin - std::ranges::min(starts);

  // Packing snaps AAC to its frame grid, so it can only move by whole frames. The other tracks take the remainder.
  if (aac != tracks.end()) shift += delayToGrid(*aac, starts[aac - tracks.begin()] + shift);
  for (size_t i = 0; i < tracks.size(); ++i) {
    const double start = starts[i] + shift, delay = delayToGrid(tracks[i], start), grid = frameGridOf(tracks[i]);
    moveTo(tracks[i], start + (delay > grid / 2 ? delay - grid : delay));
  }
}

} // namespace Vesk
