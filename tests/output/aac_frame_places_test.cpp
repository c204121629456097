#include "output/aac_frame_places.h"

#include <functional>
#include <gmock/gmock.h>
#include <random>
#include <string>

namespace {

using Vesk::AacGrid;

constexpr AacGrid kGrid{.sampleRate = 48000, .frameSamples = 1024};
constexpr int64_t kTicksPerFrame = 1920;

/// The times in ms of frames that start at these samples, rounded down as the index rounds them.
std::vector<uint64_t> timesOf(const std::vector<int64_t> &samples) {
  std::vector<uint64_t> times;
  for (const int64_t sample : samples) times.push_back(static_cast<uint64_t>(sample) * 1000 / kGrid.sampleRate);
  return times;
}

/// Frames of 1024 samples from frame 10 on, each moved by its number of samples.
std::vector<int64_t> framesMovedBy(const std::vector<int64_t> &moves) {
  std::vector<int64_t> samples;
  for (size_t frame = 0; frame < moves.size(); ++frame) samples.push_back(int64_t(frame + 10) * 1024 + moves[frame]);
  return samples;
}

std::vector<int64_t> placesOf(const std::vector<uint64_t> &times) {
  std::vector<int64_t> places;
  for (size_t frame = 0; frame < times.size(); ++frame)
    places.push_back(static_cast<int64_t>(Vesk::aacFramePlace(kGrid, times, frame)));
  return places;
}

std::vector<int64_t> onTheGrid(size_t frames) {
  std::vector<int64_t> places;
  for (size_t frame = 0; frame < frames; ++frame) places.push_back(int64_t(frame + 10) * kTicksPerFrame);
  return places;
}

TEST(AacFramePlaces, AFrameOutOfStepMovesOnlyItself) {
  const struct {
    const char *what;
    std::vector<int64_t> moves;
    std::vector<int64_t> places;
  } cases[] = {
      {"in step", {0, -40, 40, 0, 0, 0}, onTheGrid(6)},
      {"one late by most of a frame", {0, 0, 900, 0, 0, 0}, onTheGrid(6)},
      {"one early by most of a frame", {0, 0, -900, 0, 0, 0}, onTheGrid(6)},
      {"every other early", {0, -600, 0, -600, 0, -600}, onTheGrid(6)},
  };
  for (const auto &[what, moves, places] : cases) EXPECT_EQ(placesOf(timesOf(framesMovedBy(moves))), places) << what;
}

/// Wandering times, a clock that runs fast or slow, and frames much closer than their length.
TEST(AacFramePlaces, EveryFrameComesAfterTheOneBeforeNearItsOwnTime) {
  std::mt19937 random(7);
  const auto wander = [&](int64_t most) { return std::uniform_int_distribution<int64_t>(-most, most)(random); };
  const struct {
    const char *what;
    std::function<int64_t(int64_t frame)> sample;
  } tracks[] = {
      {"wandering by 300", [&](int64_t frame) { return frame * 1024 + wander(300); }},
      {"wandering by 500", [&](int64_t frame) { return frame * 1024 + wander(500); }},
      {"a fast clock", [](int64_t frame) { return frame * 1020; }},
      {"a slow clock", [](int64_t frame) { return frame * 1030 + 511; }},
      {"crowded", [](int64_t frame) { return frame * 100; }},
  };
  for (const auto &[what, sample] : tracks) {
    std::vector<int64_t> samples;
    for (int64_t frame = 0; frame < 3000; ++frame) samples.push_back(1'000'000 + sample(frame));
    std::ranges::sort(samples);
    const std::vector<uint64_t> times = timesOf(samples);
    const std::vector<int64_t> places = placesOf(times);
    // The first frame that breaks a rule, with the rule.
    std::string broken;
    for (size_t frame = 0; frame < times.size() && broken.empty(); ++frame) {
      const int64_t own = static_cast<int64_t>(times[frame] * 90);
      // What lies beyond reach does not count.
      const size_t from = frame > 12 ? frame - 12 : 0, to = std::min(times.size(), frame + 13);
      const std::vector<uint64_t> near(times.begin() + from, times.begin() + to);
      if (std::abs(places[frame] - own) >= kTicksPerFrame * 3 / 2) broken = "far from its own time";
      if (frame && places[frame] <= places[frame - 1]) broken = "at or before the one before";
      if (Vesk::aacFramePlace(kGrid, near, frame - from) != static_cast<uint64_t>(places[frame]))
        broken = "placed otherwise from the frames near it";
      if (!broken.empty()) broken += " at frame " + std::to_string(frame);
    }
    EXPECT_EQ(broken, "") << what;
  }
}

TEST(AacFramePlaces, KeepsTheOwnTimeWithoutARate) {
  const std::vector<uint64_t> times{1000, 1000};
  EXPECT_EQ(Vesk::aacFramePlace({.sampleRate = 0}, times, 1), 90000u);
}

} // namespace
