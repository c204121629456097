// The arithmetic of `alignTracks`. It works in seconds as doubles, which are exact to well under a microsecond for
// any real film and cannot overflow for a hostile one.
#include "codec/adts.h"
#include "input/mp4_index.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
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

/// Frames at the start of a track that judge where its grid lies: any one frame may wander, and muxers stretch the
/// first to close a gap. Few enough that a clock which runs fast or slow has not yet drifted.
constexpr size_t kJudges = 16;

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

/// Frames on either side of a frame that judge where its stamps lie: their median is the line that wander is
/// smoothed to, which follows a clock that runs fast or slow and steps at a gap or an overlap in the sound.
constexpr size_t kNeighbours = 8;
/// How far smoothing may move a frame from its own stamp, in frames. A frame that the line would move further, as in a
/// burst of frames on one time, keeps to its stamp.
constexpr double kMostSmoothing = 0.5;
/// How far a frame may lie from where its stamps put it, in frames, before a silent frame is filled in ahead of it or
/// it is left out. With the smoothing, no frame lies further than 1.25 frames from its own stamp; a gap or an overlap
/// always moves the line by more than this, wander never.
constexpr double kLeastMend = 0.75;

/// Where the stamps put each frame, in frames: its own stamp, smoothed toward the median of those around it.
std::vector<double> smoothed(const std::vector<double> &frames) {
  std::vector<double> lines(frames.size()), around;
  for (size_t frame = 0; frame < frames.size(); ++frame) lines[frame] = frames[frame] - static_cast<double>(frame);
  std::vector<double> targets(frames.size());
  for (size_t frame = 0; frame < frames.size(); ++frame) {
    // As many at the ends as elsewhere, for a median of two kinds of frames, as of every other early, to pick alike.
    const size_t from =
        std::min(frame - std::min(frame, kNeighbours), frames.size() - std::min(frames.size(), 2 * kNeighbours));
    const size_t to = std::min(frames.size(), from + 2 * kNeighbours);
    around.assign(lines.begin() + static_cast<ptrdiff_t>(from), lines.begin() + static_cast<ptrdiff_t>(to));
    std::ranges::nth_element(around, around.begin() + static_cast<ptrdiff_t>(around.size() / 2));
    const double move = std::clamp(around[around.size() / 2] - lines[frame], -kMostSmoothing, kMostSmoothing);
    targets[frame] = frames[frame] + move;
  }
  return targets;
}

/// A frame that is left out, in the places of `placesOf`.
constexpr int64_t kLeftOut = -1;

struct Placement {
  std::vector<int64_t> places;
  /// The room after the first frame stays free, as the file has it: no silent frame fills it.
  bool keepsLeadIn = false;
};

/// The places on the grid of an AAC track's frames, in frames from 0, each after the one before: a decoder's frame
/// holds a fixed number of samples, whatever the stamp says, and players stall at holes in the sound that repeat, or
/// choke on frames that overlap. Each frame keeps to where its stamps put it, wander smoothed: where they leave room
/// for one or more frames, the places between stay free, for silent frames to fill; a frame that overlaps the place
/// of the frame after it is left out. So the sound stays beside its picture however many frames a track lacks, and a
/// clock that runs fast or slow loses or gains a frame now and then. Only the room after a stretched first frame stays.
Placement placesOf(const std::vector<double> &frames) {
  std::vector<double> targets = smoothed(frames);
  // Muxers stretch the first frame to close a gap, as of the frames that an edit list would cut. It keeps its own
  // stamp, as players read it, and the room after it is the file's own lead-in.
  const bool stretched = targets.size() > 1 && targets[1] - targets[0] >= 1 + kLeastMend;
  if (stretched) targets[0] = frames[0];
  std::vector<int64_t> places(frames.size(), kLeftOut);
  std::optional<int64_t> next;
  for (size_t frame = 0; frame < frames.size(); ++frame) {
    const double target = targets[frame];
    int64_t place = next.value_or(std::max<int64_t>(0, std::llround(target)));
    if (next && target < static_cast<double>(place) - kLeastMend) continue;
    if (target >= static_cast<double>(place) + kLeastMend) place += std::llround(target - static_cast<double>(place));
    if (frame + 1 < frames.size() && targets[frame + 1] < static_cast<double>(place + 1) - kLeastMend) continue;
    places[frame] = place;
    next = place + 1;
  }
  const bool keepsLeadIn = stretched && places[0] != kLeftOut;
  return {std::move(places), keepsLeadIn};
}

/// The longest run of silent frames that fills a gap in the sound: a longer gap is a pause that players bear. All
/// filled frames of a track together are never more than its own, so a hostile file cannot make the index grow much.
constexpr double kLongestFillSeconds = 10;

/// The AAC track's samples at their places on the grid, with silent frames in the places that its stamps leave free.
void placeOnGrid(IndexedTrack &track, double start, double grid) {
  const auto [places, keepsLeadIn] = placesOf(framesOf(track, start, grid));
  const double lift = liftOf(track);
  const std::string silence = aac::AudSpecConf::silentFrame(track.description.init);
  const auto longestFill = static_cast<int64_t>(kLongestFillSeconds / grid);
  size_t fillsLeft = silence.empty() ? 0 : track.samples.size();
  std::vector<IndexedSample> placed;
  placed.reserve(track.samples.size());
  std::optional<int64_t> next;
  for (size_t i = 0; i < track.samples.size(); ++i) {
    if (places[i] == kLeftOut) continue;
    const int64_t free = next && !(keepsLeadIn && placed.size() == 1) ? places[i] - *next : 0;
    if (free > 0 && free <= longestFill && static_cast<size_t>(free) <= fillsLeft) {
      fillsLeft -= static_cast<size_t>(free);
      for (int64_t place = *next; place < places[i]; ++place)
        placed.push_back({.position = kSilentFrame,
                          .time = wholeMs(static_cast<double>(place) * grid),
                          .offset = 0,
                          .size = static_cast<uint32_t>(silence.size()),
                          .keyframe = 0});
    }
    IndexedSample sample = track.samples[i];
    const double decoded = static_cast<double>(places[i]) * grid;
    const uint64_t shown = wholeMs(decoded + seconds(sample.offset + lift, track.description.timeScale));
    sample.time = wholeMs(decoded);
    sample.offset = static_cast<int32_t>(std::min<uint64_t>(shown - std::min(shown, sample.time), INT32_MAX));
    placed.push_back(sample);
    next = places[i] + 1;
  }
  track.samples = std::move(placed);
}

/// When the last picture of the film ends, in ms; 0 without pictures.
uint64_t picturesEnd(const std::vector<IndexedTrack> &tracks) {
  uint64_t end = 0;
  for (const auto &[description, samples] : tracks) {
    if (description.trackType != "video") continue;
    // The last picture lasts as long as the one before it.
    const uint64_t last = samples.back().time,
                   before = samples[samples.size() - std::min<size_t>(2, samples.size())].time;
    end = std::max(end, last + static_cast<uint64_t>(samples.back().offset) + (last - before));
  }
  return end;
}

/// Sound that ends before the picture goes on in silent frames to the picture's end: Chromium's own HLS waits for
/// ever for sound that does not come, after a seek into a tail of pictures alone. No more silent frames than the
/// track's own, as with gaps.
void fillToThePicturesEnd(std::vector<IndexedTrack> &tracks) {
  const double end = static_cast<double>(picturesEnd(tracks)) / 1000;
  for (IndexedTrack &track : tracks) {
    const double grid = frameGridOf(track);
    const std::string silence = grid ? aac::AudSpecConf::silentFrame(track.description.init) : "";
    if (silence.empty()) continue;
    // The index keeps the ms in which a frame's place lies, a little before the place.
    double place = std::floor(static_cast<double>(track.samples.back().time) / 1000 / grid + 0.5) + 1;
    const auto filled = static_cast<size_t>(std::ranges::count(track.samples, kSilentFrame, &IndexedSample::position));
    const size_t own = track.samples.size() - filled;
    for (size_t left = own - std::min(own, filled); left && (place + 0.5) * grid < end; --left, ++place)
      track.samples.push_back({.position = kSilentFrame,
                               .time = wholeMs(place * grid),
                               .offset = 0,
                               .size = static_cast<uint32_t>(silence.size()),
                               .keyframe = 0});
  }
}

void moveTo(IndexedTrack &track, double start) {
  if (const double grid = frameGridOf(track)) return placeOnGrid(track, start, grid);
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
  fillToThePicturesEnd(tracks);
}

} // namespace Vesk
