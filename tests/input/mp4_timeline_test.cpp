// Where the timeline puts the frames of an AAC track: on the grid that packing times them on, one after another.
#include "input/mp4_index.h"

#include <functional>
#include <gmock/gmock.h>
#include <numeric>
#include <random>

namespace {

constexpr int64_t kFrame = 1024;

/// A track of AAC at 48 kHz alone, each frame at the sample its stamp gives.
std::vector<Vesk::IndexedTrack> aacAt(const std::vector<int64_t> &stamps) {
  Vesk::IndexedTrack track{.description = {.timeScale = 48000, .trackType = "audio", .codec = "AAC"}, .samples = {}};
  track.description.init = "\x11\x90";
  track.description.rate = 48000;
  track.description.movieTimeScale = 1000;
  for (const int64_t stamp : stamps)
    track.samples.push_back(
        {.position = 0, .time = static_cast<uint64_t>(stamp), .offset = 0, .size = 1, .keyframe = 1});
  return {track};
}

/// The place on the grid that packing gives each frame, from its time in ms; a frame off its place is told by -1.
std::vector<int64_t> placesOf(const Vesk::IndexedTrack &track) {
  std::vector<int64_t> places;
  for (const Vesk::IndexedSample &sample : track.samples) {
    const int64_t place = (static_cast<int64_t>(sample.time) * 48 + kFrame / 4) / kFrame;
    places.push_back(place * kFrame / 48 == static_cast<int64_t>(sample.time) ? place : -1);
  }
  return places;
}

TEST(Mp4Timeline, PutsEachAacFrameRightAfterTheOneBefore) {
  std::mt19937 random(7);
  const auto wander = [&](int64_t most) { return std::uniform_int_distribution<int64_t>(-most, most)(random); };
  /// The stamps, with the `count` frames from `first` on all at the time of the first.
  const auto onOneTime = [](std::vector<int64_t> stamps, size_t first, size_t count) {
    for (size_t frame = first + 1; frame < first + count; ++frame) stamps[frame] = stamps[first];
    return stamps;
  };
  const auto track = [](size_t frames, const std::function<int64_t(int64_t)> &stamp) {
    std::vector<int64_t> stamps;
    for (size_t frame = 0; frame < frames; ++frame) stamps.push_back(stamp(static_cast<int64_t>(frame)));
    return stamps;
  };
  const auto steady = track(282, [](int64_t frame) { return frame * kFrame; });
  const auto late = [&](size_t frame, int64_t by) {
    std::vector<int64_t> stamps = steady;
    stamps[frame] += by;
    return stamps;
  };
  const struct {
    const char *what;
    std::vector<int64_t> stamps;
  } cases[] = {
      {"steady", steady},
      {"one delta of 0 that the next makes up", onOneTime(steady, 100, 2)},
      {"three frames on one time", onOneTime(steady, 100, 3)},
      {"ten frames at 0 at the start", onOneTime(steady, 0, 10)},
      {"ten frames at 0, the rest following on",
       track(282, [](int64_t frame) { return std::max<int64_t>(0, frame - 9) * kFrame; })},
      {"three frames on one time at the end", onOneTime(steady, 279, 3)},
      {"one late by most of a frame", late(100, 900)},
      {"one early by most of a frame", late(100, -900)},
      {"every other early by 600", track(282, [](int64_t frame) { return frame * kFrame - (frame % 2) * 600; })},
      {"wandering by 300", track(3000, [&](int64_t frame) { return 5000 + frame * kFrame + wander(300); })},
      {"wandering by 500", track(3000, [&](int64_t frame) { return 5000 + frame * kFrame + wander(500); })},
      {"a fast clock", track(3000, [](int64_t frame) { return frame * 1020; })},
      {"a slow clock", track(3000, [](int64_t frame) { return frame * 1028; })},
      {"crowded", track(300, [](int64_t frame) { return frame * 100; })},
      {"a frame missing in every 235", track(5600, [](int64_t frame) { return (frame + frame / 234) * kFrame; })},
      {"a frame missing in every 235, from later",
       track(5600, [](int64_t frame) { return 5000 + (frame + frame / 234) * kFrame; })},
      {"a frame missing in every 235, wandering by 300",
       track(5600, [&](int64_t frame) { return 5000 + (frame + frame / 234) * kFrame + wander(300); })},
  };
  for (const auto &[what, stamps] : cases) {
    std::vector<Vesk::IndexedTrack> tracks = aacAt(stamps);
    Vesk::alignTracks(tracks);
    const std::vector<int64_t> places = placesOf(tracks[0]);
    std::vector<int64_t> following(places.size());
    std::iota(following.begin(), following.end(), places[0]);
    EXPECT_EQ(places, following) << what;
  }
}

/// A gap in the stamps of more than two frames is a gap in the sound: the frames after it go to their nearest places,
/// wherever those before have drifted to, and follow each other from there.
TEST(Mp4Timeline, LeavesAHoleWhereTheSoundHasAGap) {
  const struct {
    const char *what;
    int64_t step, gap;
  } cases[] = {{"steady", kFrame, 47 * kFrame},
               {"a slow clock", 1028, 47 * kFrame},
               {"a fast clock", 1020, 47 * kFrame},
               {"three frames", kFrame, 2 * kFrame + 100}};
  for (const auto &[what, step, gap] : cases) {
    std::vector<int64_t> stamps;
    for (int64_t frame = 0; frame < 2000; ++frame) stamps.push_back(frame * step + (frame >= 1500 ? gap : 0));
    std::vector<Vesk::IndexedTrack> tracks = aacAt(stamps);
    Vesk::alignTracks(tracks);
    const std::vector<int64_t> places = placesOf(tracks[0]);
    std::vector<int64_t> expected(places.size());
    std::iota(expected.begin(), expected.begin() + 1500, places[0]);
    std::iota(expected.begin() + 1500, expected.end(), places[1500]);
    EXPECT_EQ(places, expected) << what;
    // From where the track begins, as the whole track may be moved by less than a frame.
    EXPECT_NEAR(static_cast<double>(places[1500] - places[0]), static_cast<double>(stamps[1500]) / kFrame, 1) << what;
  }
}

} // namespace
