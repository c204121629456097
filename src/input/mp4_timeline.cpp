// The arithmetic of `alignTracks`. It works in seconds as doubles, which are exact to well under a microsecond for
// any real film and cannot overflow for a hostile one.
#include "codec/adts.h"
#include "input/mp4_index.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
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
/// `start`; never further from 0 than the latest time, so that a hostile stamp rounds to a whole number of frames.
std::vector<double> framesOf(const IndexedTrack &track, double start, double grid, size_t count = SIZE_MAX) {
  const double firstTicks = static_cast<double>(track.samples.front().time);
  std::vector<double> frames;
  frames.reserve(std::min(count, track.samples.size()));
  for (const IndexedSample &sample : track.samples | std::views::take(count))
    frames.push_back(
        std::clamp(start + seconds(static_cast<double>(sample.time) - firstTicks, track.description.timeScale),
                   -kLatestMs / 1000, kLatestMs / 1000) /
        grid);
  return frames;
}

/// Whether the frames of an AAC track may carry spectral band replication, as HE-AAC v1 and v2 do: its config says so,
/// or its sample entry gives twice the rate of its config, as muxers write HE-AAC whose config names its core alone.
/// Their decoders take no frame of the core alone among such frames: they report each, and the sound after it is
/// wrong until the next header of the replication, or for good once it carries parametric stereo.
bool carriesSbr(const MP4::TrackDescription &track) {
  return aac::AudSpecConf::signalsSbr(track.init) ||
         (track.init.size() >= 2 && track.rate == 2 * uint64_t{aac::AudSpecConf::rate(track.init)});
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

/// Frames from a frame on that judge whether it lies off where following on puts it for long enough to act on: about
/// a second of sound, as sinks that keep sound beside its picture hold a distance that long before they mend it.
/// Disorder that the following frames make up, as a run of frames on one stamp or stamps that wander, does not last.
constexpr size_t kLasting = 48;
/// How far each of those frames must lie beyond where following on puts it, in frames, for silent frames to be filled
/// in ahead of it or for it to be left out. So a frame or more missing or overlapping is mended at once, where wander
/// of half a frame never is; and since a mend by whole frames leaves the sound at most half a frame off, the next mend
/// never goes the other way, as it would for stamps that lie half a frame off.
constexpr double kLeastDistance = 0.5;
/// How much later than the first frame the frames after it may begin, in frames, for the first to be taken as
/// stretched by its muxer.
constexpr double kLeastStretch = 1.75;

/// The least or the greatest of the values in each window of `width` from each value on, cut short at the end.
template <typename Better>
std::vector<double> extremes(const std::vector<double> &values, size_t width, Better better) {
  std::vector<double> result(values.size());
  std::deque<size_t> candidates; // Each better than those after it, from the front.
  size_t next = 0;
  for (size_t from = 0; from < values.size(); ++from) {
    for (; next < std::min(values.size(), from + width); ++next) {
      while (!candidates.empty() && !better(values[candidates.back()], values[next])) candidates.pop_back();
      candidates.push_back(next);
    }
    while (candidates.front() < from) candidates.pop_front();
    result[from] = values[candidates.front()];
  }
  return result;
}

/// The median of the values from `from` to `to`.
double medianOf(const std::vector<double> &values, size_t from, size_t to) {
  std::vector<double> some(values.begin() + static_cast<ptrdiff_t>(from), values.begin() + static_cast<ptrdiff_t>(to));
  std::ranges::nth_element(some, some.begin() + static_cast<ptrdiff_t>(some.size() / 2));
  return some[some.size() / 2];
}

/// The longest run of silent frames that fills a gap in the sound: a longer gap is a pause that players bear. All
/// filled frames of a track together are never more than its own, so a hostile file cannot make the index grow much.
constexpr double kLongestFillSeconds = 10;

IndexedSample silentFrameAt(int64_t place, double grid, size_t size) {
  return {.position = kSilentFrame,
          .time = wholeMs(static_cast<double>(place) * grid),
          .offset = 0,
          .size = static_cast<uint32_t>(size),
          .keyframe = 0};
}

/// Puts the AAC track's frames on the grid, in one pass: a decoder's frame holds a fixed number of samples, whatever
/// the stamp says, and players stall at holes in the sound that repeat, or choke on frames that overlap. Each frame
/// follows on from the one before while the frames from it on stay within reach of their own stamps; once every one
/// of the next second's frames lies more than half a frame later than following on would put it, silent frames of the
/// track's own configuration fill the room ahead of it, and once every one lies more than half a frame earlier, it is
/// left out. So the sound stays beside its picture however many frames a track lacks, a clock that runs fast or slow
/// loses or gains a frame now and then, and no real frame is lost to stamps that wander or crowd while the frames
/// after them make up for it. A stretched first frame keeps its own stamp, with the room after it as the file has it.
/// Gives how many silent frames the track may still take.
size_t placeOnGrid(IndexedTrack &track, double start, double grid) {
  const std::vector<double> frames = framesOf(track, start, grid);
  const size_t count = frames.size();
  // Where following on from each frame's own stamp would put the first frame.
  std::vector<double> lines(count);
  for (size_t frame = 0; frame < count; ++frame) lines[frame] = frames[frame] - static_cast<double>(frame);
  const std::vector<double> lowest = extremes(lines, kLasting, std::less_equal<>()),
                            highest = extremes(lines, kLasting, std::greater_equal<>());
  // Muxers stretch the first frame to close a gap, as of the frames that an edit list would cut.
  const bool stretched = count > 1 && medianOf(lines, 1, std::min(count, kLasting + 1)) + 1 - lines[0] >= kLeastStretch;
  // Else the first frame goes where the first second puts it, within a frame of its own stamp, so that neither a burst
  // nor an odd stamp at the start moves the rest.
  const double first =
      stretched ? lines[0] : std::clamp(medianOf(lines, 0, std::min(count, kLasting)), lines[0] - 1, lines[0] + 1);
  int64_t next = std::llround(std::max(0.0, first));

  const double lift = liftOf(track);
  const size_t silence = fillingFrame(track.description).size();
  const auto longestFill = static_cast<int64_t>(kLongestFillSeconds / grid);
  const size_t budget = silence ? count : 0;
  size_t fillsLeft = budget;
  std::vector<IndexedSample> placed;
  placed.reserve(count);
  // The last frames ahead of which silent frames went in, and that were left out.
  size_t lastFilled = 0, lastLeftOut = 0;
  for (size_t frame = 0; frame < count; ++frame) {
    const double following = static_cast<double>(next) - static_cast<double>(frame);
    // In the last second, where fewer frames judge, only a distance that the second before mended the same way, as of
    // a clock or of crowded stamps, is mended alike: the last few stamps of a burst or of jitter would pass for any
    // other.
    const auto least = [&](size_t lastMended) {
      const bool judged = frame + kLasting <= count || (lastMended && frame - lastMended < kLasting);
      return judged ? kLeastDistance : std::numeric_limits<double>::infinity();
    };
    if (frame && lowest[frame] - following > least(lastFilled)) {
      lastFilled = frame;
      const int64_t free = std::llround(lowest[frame] - following);
      if (free <= longestFill && static_cast<size_t>(free) <= fillsLeft && !(stretched && placed.size() == 1)) {
        fillsLeft -= static_cast<size_t>(free);
        for (int64_t place = next; place < next + free; ++place) placed.push_back(silentFrameAt(place, grid, silence));
      }
      next += free;
    } else if (frame && highest[frame] - following < -least(lastLeftOut)) {
      lastLeftOut = frame;
      continue;
    }
    IndexedSample sample = track.samples[frame];
    const double decoded = static_cast<double>(next++) * grid;
    const uint64_t shown = wholeMs(decoded + seconds(sample.offset + lift, track.description.timeScale));
    sample.time = wholeMs(decoded);
    sample.offset = static_cast<int32_t>(std::min<uint64_t>(shown - std::min(shown, sample.time), INT32_MAX));
    placed.push_back(sample);
  }
  const size_t filled = budget - fillsLeft, own = placed.size() - filled;
  track.samples = std::move(placed);
  return silence ? own - std::min(own, filled) : 0;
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

/// Sound that ends before the picture goes on in `fills` silent frames at most to the picture's end: Chromium's own
/// HLS waits for ever for sound that does not come, after a seek into a tail of pictures alone.
void fillToThePicturesEnd(IndexedTrack &track, uint64_t picturesEndMs, size_t fills) {
  const double grid = frameGridOf(track), end = static_cast<double>(picturesEndMs) / 1000;
  // A track off the grid, which takes no silent frames, has no place to go on from.
  if (!grid || !fills || track.samples.empty()) return;
  const size_t silence = fillingFrame(track.description).size();
  // The index keeps the ms in which a frame's place lies, a little before the place.
  auto place = static_cast<int64_t>(std::floor(static_cast<double>(track.samples.back().time) / 1000 / grid + 0.5)) + 1;
  for (; silence && fills && (static_cast<double>(place) + 0.5) * grid < end; --fills, ++place)
    track.samples.push_back(silentFrameAt(place, grid, silence));
}

/// Gives how many silent frames the track may still take.
size_t moveTo(IndexedTrack &track, double start) {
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
  return 0;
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
  std::vector<size_t> fills;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const double start = starts[i] + shift, delay = delayToGrid(tracks[i], start), grid = frameGridOf(tracks[i]);
    fills.push_back(moveTo(tracks[i], start + (delay > grid / 2 ? delay - grid : delay)));
  }
  const uint64_t end = picturesEnd(tracks);
  for (size_t i = 0; i < tracks.size(); ++i) fillToThePicturesEnd(tracks[i], end, fills[i]);
}

std::string fillingFrame(const MP4::TrackDescription &track) {
  if (!aac::AudSpecConf::fitsAdts(track.init)) return "";
  return carriesSbr(track) ? aac::AudSpecConf::frameOfNoElement() : aac::AudSpecConf::silentFrame(track.init);
}

} // namespace Vesk
