// Where the timeline puts the frames of an AAC track: on the grid that packing times them on, one after another.
#include "codec/adts.h"
#include "input/mp4_index.h"

#include <functional>
#include <gmock/gmock.h>
#include <numeric>
#include <optional>
#include <random>

namespace {

constexpr int64_t kFrame = 1024;

/// A track of stereo AAC at 48 or 96 kHz alone, each frame at the sample its stamp gives; its position is its number.
std::vector<Vesk::IndexedTrack> aacAt(const std::vector<int64_t> &stamps, uint32_t rate = 48000) {
  Vesk::IndexedTrack track{.description = {.timeScale = rate, .trackType = "audio", .codec = "AAC"}, .samples = {}};
  track.description.init = rate == 96000 ? "\x10\x10" : "\x11\x90";
  track.description.rate = rate;
  track.description.movieTimeScale = 1000;
  for (size_t frame = 0; frame < stamps.size(); ++frame)
    track.samples.push_back(
        {.position = frame, .time = static_cast<uint64_t>(stamps[frame]), .offset = 0, .size = 1, .keyframe = 0});
  return {track};
}

/// The same beside a picture at 0, which comes first.
std::vector<Vesk::IndexedTrack> aacBesideAPicture(const std::vector<int64_t> &stamps, uint32_t rate = 48000) {
  std::vector<Vesk::IndexedTrack> tracks = aacAt(stamps, rate);
  Vesk::IndexedTrack picture{.description = {.timeScale = 48000, .trackType = "video", .codec = "H264"},
                             .samples = {{.position = 0, .time = 0, .offset = 0, .size = 1, .keyframe = 1}}};
  tracks.insert(tracks.begin(), picture);
  return tracks;
}

/// The place on the grid that packing gives each frame, from its time in ms; a frame off its place is told by -1.
std::vector<int64_t> placesOf(const Vesk::IndexedTrack &track) {
  const auto perMs = static_cast<int64_t>(track.description.rate / 1000);
  std::vector<int64_t> places;
  for (const Vesk::IndexedSample &sample : track.samples) {
    const int64_t place = (static_cast<int64_t>(sample.time) * perMs + kFrame / 4) / kFrame;
    places.push_back(place * kFrame / perMs == static_cast<int64_t>(sample.time) ? place : -1);
  }
  return places;
}

size_t silentFrames(const Vesk::IndexedTrack &track) {
  return static_cast<size_t>(std::ranges::count(track.samples, Vesk::kSilentFrame, &Vesk::IndexedSample::position));
}

/// Stamps of `frames` frames, each from its number.
std::vector<int64_t> track(size_t frames, const std::function<int64_t(int64_t)> &stamp) {
  std::vector<int64_t> stamps;
  for (size_t frame = 0; frame < frames; ++frame) stamps.push_back(stamp(static_cast<int64_t>(frame)));
  return stamps;
}

struct Film {
  std::string what;
  std::vector<int64_t> stamps;
  /// Whether the first frame is stamped early, as muxers stretch it to close a gap: the room after it is the file's.
  bool stretchedFirst = false;
  /// Where the frames belong, for stamps whose disorder the frames around them make up; else the stamps themselves.
  std::vector<int64_t> meant = {};
};

/// Tracks whose stamps wander, crowd, lack frames or run fast or slow, as muxers and damaged files write them.
std::vector<Film> films() {
  std::mt19937 random(7);
  const auto wander = [&](int64_t most) { return std::uniform_int_distribution<int64_t>(-most, most)(random); };
  /// The stamps, with the `count` frames from `first` on all at the time of the first.
  const auto onOneTime = [](std::vector<int64_t> stamps, size_t first, size_t count) {
    for (size_t frame = first + 1; frame < first + count; ++frame) stamps[frame] = stamps[first];
    return stamps;
  };
  const auto steady = track(282, [](int64_t frame) { return frame * kFrame; });
  const auto late = [&](size_t frame, int64_t by) {
    std::vector<int64_t> stamps = steady;
    stamps[frame] += by;
    return stamps;
  };
  /// One frame in `every` missing, the first of them after `every - 1`.
  const auto missing = [](size_t frames, int64_t every, int64_t count = 1) {
    return track(frames, [=](int64_t frame) { return (frame + count * (frame / (every - count))) * kFrame; });
  };
  constexpr size_t kMinute = 2813, kHour = 60 * kMinute;
  return {
      {"steady", steady},
      {"one delta of 0 that the next makes up", onOneTime(steady, 100, 2), false, steady},
      {"three frames on one time", onOneTime(steady, 100, 3), false, steady},
      {"ten frames at 0 at the start", onOneTime(steady, 0, 10), false, steady},
      {"ten frames at 0, the rest following on",
       track(282, [](int64_t frame) { return std::max<int64_t>(0, frame - 9) * kFrame; })},
      {"a burst of ten frames within 9 samples at the start",
       track(282, [](int64_t frame) { return frame < 10 ? frame : frame * kFrame; }), false, steady},
      {"three frames on one time at the end", onOneTime(steady, 279, 3), false, steady},
      {"one stretched first frame", track(282, [](int64_t frame) { return frame ? 2816 + frame * kFrame : 0; }), true},
      {"one late by most of a frame", late(100, 900)},
      {"one early by most of a frame", late(100, -900)},
      {"every other early by 600", track(282, [](int64_t frame) { return frame * kFrame - (frame % 2) * 600; })},
      {"wandering by 300", track(3000, [&](int64_t frame) { return 5000 + frame * kFrame + wander(300); })},
      {"wandering by 500", track(3000, [&](int64_t frame) { return 5000 + frame * kFrame + wander(500); })},
      {"ten minutes wandering by 300",
       track(10 * kMinute, [&](int64_t frame) { return frame * kFrame + wander(300); })},
      {"a fast clock", track(3000, [](int64_t frame) { return frame * 1020; })},
      {"a slow clock", track(3000, [](int64_t frame) { return frame * 1028; })},
      {"ten minutes of a fast clock", track(10 * kMinute, [](int64_t frame) { return frame * 1020; })},
      {"ten minutes of a slow clock", track(10 * kMinute, [](int64_t frame) { return frame * 1028; })},
      {"twenty minutes of a clock 500 ppm slow",
       track(20 * kMinute, [](int64_t frame) { return frame * 1024512 / 1000; })},
      {"two hours 100 ppm off", track(2 * kHour, [](int64_t frame) { return frame * 10241024 / 10000; })},
      {"two hours 1,000 ppm off", track(2 * kHour, [](int64_t frame) { return frame * 1025024 / 1000; })},
      {"crowded", track(300, [](int64_t frame) { return frame * 100; })},
      {"a frame missing in every 235", missing(5600, 235)},
      {"a frame missing in every 235, from later",
       track(5600, [](int64_t frame) { return 5000 + (frame + frame / 234) * kFrame; })},
      {"a frame missing in every 235, wandering by 300",
       track(5600, [&](int64_t frame) { return 5000 + (frame + frame / 234) * kFrame + wander(300); })},
      {"a minute with a frame missing in every 50", missing(kMinute, 50)},
      {"a minute with two frames missing in every 100", missing(kMinute, 100, 2)},
      {"ten minutes with a frame missing in every 100", missing(10 * kMinute, 100)},
      {"two hours with a frame missing in every 2,000", missing(2 * kHour, 2000)},
      {"ten clips of 6 s, each with its last frames over the next",
       track(2820, [](int64_t frame) { return frame / 282 * 288000 + frame % 282 * kFrame; })},
      // As the concat demuxer joins them: each clip's first frame a tick after the last of the clip before, and the
      // rest from a quarter of a frame after that, so that each join overlaps by 1.75 frames.
      {"three clips joined by the concat demuxer",
       track(849,
             [](int64_t frame) {
               const int64_t clip = frame / 283, within = frame % 283;
               return clip * 288768 + (clip && !within ? 1 : clip ? 256 + (within - 1) * kFrame : within * kFrame);
             })},
  };
}

TEST(Mp4Timeline, PutsEachAacFrameRightAfterTheOneBefore) {
  for (const auto &[what, stamps, stretchedFirst, meant] : films()) {
    std::vector<Vesk::IndexedTrack> tracks = aacAt(stamps);
    Vesk::alignTracks(tracks);
    const std::vector<int64_t> places = placesOf(tracks[0]);
    const auto from = static_cast<ptrdiff_t>(stretchedFirst);
    std::vector<int64_t> following(places.size() - static_cast<size_t>(from));
    std::iota(following.begin(), following.end(), places[static_cast<size_t>(from)]);
    EXPECT_EQ(std::vector(places.begin() + from, places.end()), following) << what;
  }
}

/// Each frame lies within a frame and a half of where its own stamp puts it beside the picture, however many frames
/// the track lacks and however its clock runs: a gap is filled with silent frames, and a frame that overlaps the one
/// after it is left out. Where the frames after a disorder make up for it, that is from where they put the frame.
/// Frames that follow each other on their grid, as steady and wandering stamps put them, stay as they are, every one,
/// and so do frames whose disorder the frames after them make up.
TEST(Mp4Timeline, KeepsEachAacFrameBesideItsPicture) {
  for (const auto &[what, stamps, stretchedFirst, meant] : films()) {
    std::vector<Vesk::IndexedTrack> tracks = aacBesideAPicture(stamps);
    Vesk::alignTracks(tracks);
    const int64_t picture = static_cast<int64_t>(tracks[0].samples[0].time) * 48;
    const std::vector<int64_t> places = placesOf(tracks[1]);
    // The frame furthest from its own stamp, in samples, with its number.
    std::pair<int64_t, size_t> furthest{0, 0};
    size_t served = 0;
    for (size_t frame = 0; frame < places.size(); ++frame) {
      const Vesk::IndexedSample &sample = tracks[1].samples[frame];
      if (sample.position == Vesk::kSilentFrame) continue;
      ++served;
      const int64_t off = places[frame] * kFrame - ((meant.empty() ? stamps : meant)[sample.position] + picture);
      if (std::abs(off) > std::abs(furthest.first)) furthest = {off, sample.position};
    }
    // With the ms to which the picture's time is rounded down.
    EXPECT_LE(std::abs(furthest.first), kFrame * 3 / 2 + 48)
        << what << ": frame " << furthest.second << " lies " << furthest.first << " samples from its stamp";
    const bool onTheGrid = what == "steady" || what.starts_with("wandering") ||
                           what.starts_with("ten minutes wander") || what.starts_with("one ") ||
                           what.starts_with("every other");
    if (onTheGrid || !meant.empty()) {
      EXPECT_EQ(served, stamps.size()) << what << ": frames left out";
      EXPECT_EQ(silentFrames(tracks[1]), 0u) << what << ": silent frames";
    }
  }
}

/// A mend is never undone: no silent frame goes in within a second of a frame left out, as it would where the stamps
/// lie half a frame off and each mend takes the sound across to the other side.
TEST(Mp4Timeline, NeverFillsBesideAFrameLeftOut) {
  for (const auto &[what, stamps, stretchedFirst, meant] : films()) {
    std::vector<Vesk::IndexedTrack> tracks = aacBesideAPicture(stamps);
    Vesk::alignTracks(tracks);
    const std::vector<Vesk::IndexedSample> &sound = tracks[1].samples;
    std::vector<size_t> filled, leftOut;
    std::optional<uint64_t> last;
    for (size_t served = 0; served < sound.size(); ++served) {
      if (sound[served].position == Vesk::kSilentFrame) {
        filled.push_back(served);
        continue;
      }
      if (last && sound[served].position != *last + 1) leftOut.push_back(served);
      last = sound[served].position;
    }
    // The nearest silent frame and frame left out, apart.
    std::pair<size_t, size_t> nearest{0, SIZE_MAX};
    for (const size_t fill : filled)
      for (const size_t gap : leftOut)
        if (std::max(fill, gap) - std::min(fill, gap) < nearest.second - std::min(nearest.second, nearest.first))
          nearest = {std::min(fill, gap), std::max(fill, gap)};
    EXPECT_GT(nearest.second - std::min(nearest.second, nearest.first), 48u)
        << what << ": silence and a frame left out at " << nearest.first << " and " << nearest.second;
  }
}

/// A frame missing is a frame of silence; a gap, however long or short, ends where the stamps after it put the sound.
TEST(Mp4Timeline, FillsAGapInTheSoundWithSilence) {
  const struct {
    const char *what;
    int64_t step, gap;
    size_t silent;
  } cases[] = {{"steady", kFrame, 47 * kFrame, 47},
               {"a slow clock", 1028, 47 * kFrame, 47 + 8},
               {"a fast clock", 1020, 47 * kFrame, 47},
               {"three frames", kFrame, 2 * kFrame + 100, 2},
               {"one frame", kFrame, kFrame, 1}};
  for (const auto &[what, step, gap, silent] : cases) {
    std::vector<int64_t> stamps;
    for (int64_t frame = 0; frame < 2000; ++frame) stamps.push_back(frame * step + (frame >= 1500 ? gap : 0));
    std::vector<Vesk::IndexedTrack> tracks = aacAt(stamps);
    Vesk::alignTracks(tracks);
    const std::vector<int64_t> places = placesOf(tracks[0]);
    const auto after = std::ranges::find(tracks[0].samples, 1500u, &Vesk::IndexedSample::position);
    ASSERT_NE(after, tracks[0].samples.end()) << what;
    const auto at = after - tracks[0].samples.begin();
    EXPECT_NEAR(static_cast<double>(places[static_cast<size_t>(at)] - places[0]),
                static_cast<double>(stamps[1500]) / kFrame, 1)
        << what;
    EXPECT_EQ(silentFrames(tracks[0]), silent) << what;
    EXPECT_EQ(after[-1].position, Vesk::kSilentFrame) << what;
  }
}

/// Sound that ends before the picture goes on in silence to the picture's end, and sound that ends after it stays as it
/// is.
TEST(Mp4Timeline, FillsTheSoundToThePicturesEnd) {
  for (const size_t frames : {375u, 500u}) {
    std::vector<Vesk::IndexedTrack> tracks =
        aacBesideAPicture(track(frames, [](int64_t frame) { return frame * kFrame; }));
    tracks[0].samples.clear();
    // Ten seconds of pictures at 25 a second.
    for (uint64_t picture = 0; picture < 250; ++picture)
      tracks[0].samples.push_back({.position = 0, .time = picture * 1920, .offset = 0, .size = 1, .keyframe = 1});
    Vesk::alignTracks(tracks);
    const std::vector<int64_t> places = placesOf(tracks[1]);
    std::vector<int64_t> following(places.size());
    std::iota(following.begin(), following.end(), places[0]);
    EXPECT_EQ(places, following) << frames;
    EXPECT_EQ(tracks[1].samples.size() - silentFrames(tracks[1]), frames);
    const double end = static_cast<double>(tracks[0].samples.back().time + 40) / 1000;
    const double soundEnd = static_cast<double>(places.back() + 1) * kFrame / 48000;
    if (frames * kFrame < 480000) {
      EXPECT_NEAR(soundEnd, end, 0.5 * kFrame / 48000) << frames;
    } else {
      EXPECT_EQ(silentFrames(tracks[1]), 0u) << frames;
    }
  }
}

} // namespace

/// Stamps that wander, crowd or lag, where the frames after them make up for it, lose no real frame and gain no
/// silent one: every frame follows the one before, at 48 and at 96 kHz, alone and beside a picture, where each lies
/// within a frame and a half of where it belongs.
TEST(Mp4Timeline, KeepsEveryFrameWhereTheFramesAfterMakeUpForTheirStamps) {
  std::mt19937 random(11);
  const auto wander = [&](int64_t most) { return std::uniform_int_distribution<int64_t>(-most, most)(random); };
  for (const uint32_t rate : {48000u, 96000u}) {
    const size_t minutes2 = 120 * rate / kFrame;
    const auto steady = [](size_t frames) { return track(frames, [](int64_t frame) { return frame * kFrame; }); };
    /// `count` frames from `first` on, all on the stamp of the first.
    const auto onOneStamp = [&](size_t first, size_t count) {
      std::vector<int64_t> stamps = steady(282);
      for (size_t frame = first + 1; frame < first + count; ++frame) stamps[frame] = stamps[first];
      return stamps;
    };
    std::vector<int64_t> late = steady(282);
    late[100] += kFrame * 13 / 10;
    // Each frame belongs where the steady stamps put it, from the first, or from 5,000 for the jitter.
    const struct {
      const char *what;
      std::vector<int64_t> stamps;
      int64_t from = 0;
    } cases[] = {
        {"one frame 1.3 frames late, the next on time", late},
        {"three frames on one stamp", onOneStamp(100, 3)},
        {"five frames on one stamp", onOneStamp(100, 5)},
        {"ten frames on 0 at the start", onOneStamp(0, 10)},
        {"four frames to each stamp", track(minutes2, [](int64_t frame) { return frame / 4 * 4 * kFrame; })},
        {"eight frames to each stamp", track(minutes2, [](int64_t frame) { return frame / 8 * 8 * kFrame; })},
        {"eight frames to each stamp, the last eight too",
         track(minutes2 / 8 * 8, [](int64_t frame) { return frame / 8 * 8 * kFrame; })},
        {"jitter of 700 samples", track(minutes2, [&](int64_t frame) { return 5000 + frame * kFrame + wander(700); }),
         5000},
        {"jitter of a frame and a half",
         track(minutes2, [&](int64_t frame) { return 5000 + frame * kFrame + wander(kFrame * 3 / 2); }), 5000},
    };
    for (const auto &[what, stamps, from] : cases) {
      for (const bool beside : {false, true}) {
        std::vector<Vesk::IndexedTrack> tracks = beside ? aacBesideAPicture(stamps, rate) : aacAt(stamps, rate);
        Vesk::alignTracks(tracks);
        const Vesk::IndexedTrack &sound = tracks.back();
        const std::string film =
            std::string(what) + " at " + std::to_string(rate) + (beside ? " beside a picture" : "");
        EXPECT_EQ(silentFrames(sound), 0u) << film;
        std::vector<uint64_t> served;
        std::ranges::transform(sound.samples, std::back_inserter(served), &Vesk::IndexedSample::position);
        std::vector<uint64_t> every(stamps.size());
        std::iota(every.begin(), every.end(), 0);
        EXPECT_EQ(served, every) << film << ": frames left out";
        const std::vector<int64_t> places = placesOf(sound);
        std::vector<int64_t> following(places.size());
        std::iota(following.begin(), following.end(), places[0]);
        EXPECT_EQ(places, following) << film;
        if (!beside) continue;
        // With the ms to which the picture's time is rounded down.
        const int64_t picture = static_cast<int64_t>(tracks[0].samples[0].time * rate / 1000);
        int64_t furthest = 0;
        for (size_t frame = 0; frame < places.size(); ++frame) {
          const int64_t off = places[frame] * kFrame - (from + static_cast<int64_t>(frame) * kFrame + picture);
          if (std::abs(off) > std::abs(furthest)) furthest = off;
        }
        EXPECT_LE(std::abs(furthest), kFrame * 3 / 2 + static_cast<int64_t>(rate / 1000)) << film;
      }
    }
  }
}

/// A hostile track whose stamps leap out of any range, as a sound timescale of 1 with a fragment at 2^62, never steps
/// back in time.
TEST(Mp4Timeline, NeverStepsBackForStampsOutOfRange) {
  std::vector<Vesk::IndexedTrack> tracks =
      aacBesideAPicture(track(99, [](int64_t frame) { return frame < 50 ? frame : (int64_t{1} << 62) + frame; }));
  tracks[1].description.timeScale = 1;
  Vesk::alignTracks(tracks);
  const std::vector<Vesk::IndexedSample> &samples = tracks[1].samples;
  for (size_t i = 1; i < samples.size(); ++i)
    ASSERT_GE(samples[i].time, samples[i - 1].time) << i << " of " << samples.size();
  EXPECT_EQ(samples.size() - silentFrames(tracks[1]), 99u);
}

/// HE-AAC, whose frames carry spectral band replication besides their core, gets no silent frame of the core alone,
/// which its decoders report and follow with wrong sound, but a frame of no channel element, which they pass over: a
/// gap is filled as in other sound, and so is the room before the picture's end. So for HE-AAC v1 and v2, mono and
/// stereo, as their configs say it, and for a config that names the core alone beside a sample entry of twice its
/// rate; the core alone at its own rate is LC, which silent frames fit.
TEST(Mp4Timeline, FillsGapsAmongFramesThatCarryBandReplicationWithFramesOfNoElement) {
  const struct {
    const char *what;
    std::string init;
    uint32_t rate;
    std::string fill;
  } cases[] = {{"v1, stereo", "\x2b\x11\x88", 48000, aac::AudSpecConf::frameOfNoElement()},
               {"v1, mono", "\x2b\x09\x88", 48000, aac::AudSpecConf::frameOfNoElement()},
               {"v2", "\xeb\x09\x88", 48000, aac::AudSpecConf::frameOfNoElement()},
               {"the core alone, stereo", "\x13\x10", 48000, aac::AudSpecConf::frameOfNoElement()},
               {"the core alone, mono", "\x13\x08", 48000, aac::AudSpecConf::frameOfNoElement()},
               {"LC", "\x13\x10", 24000, aac::AudSpecConf::silentFrame("\x13\x10")}};
  constexpr int64_t kWide = 2 * kFrame;
  for (const auto &[what, init, rate, fill] : cases) {
    std::vector<Vesk::IndexedTrack> tracks =
        aacBesideAPicture(track(2000, [](int64_t frame) { return frame * kWide + (frame >= 1500 ? 47 * kWide : 0); }));
    tracks[1].description.init = init;
    tracks[1].description.rate = rate;
    EXPECT_EQ(Vesk::fillingFrame(tracks[1].description), fill) << what;
    tracks[0].samples.clear();
    for (uint64_t picture = 0; picture < 2100 * kWide / 1920; ++picture)
      tracks[0].samples.push_back({.position = 0, .time = picture * 1920, .offset = 0, .size = 1, .keyframe = 1});
    Vesk::alignTracks(tracks);
    const std::vector<Vesk::IndexedSample> &sound = tracks[1].samples;
    ASSERT_GT(sound.size(), 2047u) << what;
    EXPECT_EQ(sound[1500 + 47].position, 1500u) << what;
    for (size_t served = 0; served < sound.size(); ++served) {
      EXPECT_NEAR(static_cast<double>(sound[served].time), static_cast<double>(served) * kWide / 48 + 42, 1)
          << what << ": " << served;
      if (sound[served].position == Vesk::kSilentFrame) {
        EXPECT_EQ(sound[served].size, fill.size()) << what;
      }
    }
    EXPECT_EQ(silentFrames(tracks[1]), sound.size() - 2000) << what;
  }
}
