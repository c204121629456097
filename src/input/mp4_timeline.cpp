// The arithmetic of `alignTracks`. It works in seconds as doubles, which are exact to well under a microsecond for
// any real film and cannot overflow for a hostile one.
#include "codec/adts.h"
#include "input/mp4_index.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ranges>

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

/// The length of an AAC frame; 0 for other tracks. Packing puts each frame on this grid.
double frameGridOf(const IndexedTrack &track) {
  if (track.description.codec != "AAC") return 0;
  const std::string &init = track.description.init;
  const uint32_t configured = init.size() >= 2 ? aac::AudSpecConf::rate(init) : 0;
  return seconds(aac::AudSpecConf::samples(init), configured ? configured : track.description.rate);
}

/// When each of the first `count` samples of the track is decoded, in lengths of `grid`, if the first is decoded at
/// `start`.
std::vector<double> framesOf(const IndexedTrack &track, double start, double grid, size_t count = SIZE_MAX) {
  const double firstTicks = static_cast<double>(track.samples.front().time);
  std::vector<double> frames;
  frames.reserve(std::min(count, track.samples.size()));
  for (const IndexedSample &sample : track.samples | std::views::take(count))
    frames.push_back((start + seconds(static_cast<double>(sample.time) - firstTicks, track.description.timeScale)) /
                     grid);
  return frames;
}

/// Frames whose times leap further than this, in frames, may have a gap in the sound between them. Times that wander
/// by less than half a frame, and clocks that run fast or slow, never leap so far.
constexpr double kGapFrames = 2;
/// Frames at the start of a run without a gap that judge where the run lies: any one frame may wander, and muxers
/// stretch the first to close a gap. Few enough that a clock which runs fast or slow has not yet drifted.
constexpr size_t kJudges = 16;
/// A leap is a gap only where the frames after it lie this many frames or more later than those before it put them.
/// So a single frame missing is closed up, however the frames beside it wander: players stall at a hole in the sound,
/// and the lead of a frame is the lesser harm.
constexpr double kLeastGap = 1.5;

/// Where the frames from `from` to `to` put the first frame of the track, by their median, if each followed the one
/// before; `scratch` holds the guesses.
double lineOf(const std::vector<double> &frames, size_t from, size_t to, std::vector<double> &scratch) {
  scratch.clear();
  for (size_t frame = from; frame < to; ++frame) scratch.push_back(frames[frame] - static_cast<double>(frame));
  std::ranges::nth_element(scratch, scratch.begin() + static_cast<ptrdiff_t>(scratch.size() / 2));
  return scratch[scratch.size() / 2];
}

/// How much later than `start` the track must begin for its first frames to lie on their grid, from 0 to a frame.
double delayToGrid(const IndexedTrack &track, double start) {
  const double grid = frameGridOf(track);
  if (grid == 0) return 0;
  // The mean on a circle, since frames that lie just before and just after a place average to that place.
  double x = 0, y = 0;
  for (const double frame : framesOf(track, start, grid, kJudges)) {
    const double turn = 2 * std::numbers::pi * (frame - std::floor(frame));
    x += std::cos(turn);
    y += std::sin(turn);
  }
  const double phase = std::atan2(y, x) / (2 * std::numbers::pi);
  const double within = phase - std::floor(phase);
  return (std::ceil(within - 1e-6) - within) * grid;
}

/// The places on the grid of an AAC track's frames, in frames from 0. Each frame follows the one before, as a player
/// plays them, unless the sound has a gap there: a decoder's frame holds a fixed number of samples, whatever the stamp
/// says, and players stall at a hole in the sound or choke on frames that overlap. So times that wander come out as
/// frames that follow each other; a clock that runs fast or slow is taken for the samples' own, and the sound lies as
/// far from the times as they have drifted since the last gap; a gap ends at the nearest place to the times after it.
std::vector<double> placesOf(const std::vector<double> &frames) {
  std::vector<double> places, scratch;
  places.reserve(frames.size());
  const auto isGap = [&](size_t first, size_t at) {
    if (frames[at] - frames[at - 1] <= kGapFrames) return false;
    const double after = lineOf(frames, at, std::min(frames.size(), at + kJudges), scratch);
    return after - lineOf(frames, at - std::min(at - first, kJudges), at, scratch) >= kLeastGap;
  };
  for (size_t first = 0, end = 1; first < frames.size(); first = end++) {
    while (end < frames.size() && !isGap(first, end)) ++end;
    const double line = lineOf(frames, first, std::min(end, first + kJudges), scratch);
    double place =
        std::max(std::floor(line + static_cast<double>(first) + 0.5), places.empty() ? 0 : places.back() + 1);
    for (size_t frame = first; frame < end; ++frame) places.push_back(place++);
  }
  return places;
}

void moveTo(IndexedTrack &track, double start) {
  const uint64_t timeScale = track.description.timeScale;
  const double lift = liftOf(track), firstTicks = static_cast<double>(track.samples.front().time);
  const double grid = frameGridOf(track);
  const std::vector<double> places = grid ? placesOf(framesOf(track, start, grid)) : std::vector<double>();
  std::optional<uint64_t> previous;
  for (size_t i = 0; i < track.samples.size(); ++i) {
    IndexedSample &sample = track.samples[i];
    const double decoded =
        grid ? places[i] * grid : start + seconds(static_cast<double>(sample.time) - firstTicks, timeScale);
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
