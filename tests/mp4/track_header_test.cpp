// The track reader on tables and fragments that ffmpeg does not write.
#include "box_bytes.h"
#include "mp4/mp4_stream.h"
#include "stream/kxsc_packet.h"

#include <malloc.h>
#include <random>

namespace MP4 {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;

/// An avcC with one SPS and one PPS, which the reader does not parse.
const std::string kAvcc = fromHex("01640028 FFE1 0003 676400 01 0002 68EE");

std::string avc1(const std::string &avcc) {
  return box("avc1", std::string(78, '\0') + box("pasp") + box("colr") + box("avcC", avcc));
}

/// An "mp4a" entry whose "esds" holds this AudioSpecificConfig.
std::string mp4a(const std::string &config) {
  const std::string specific = config.empty() ? "" : "\x05" + std::string(1, static_cast<char>(config.size())) + config;
  const std::string decoder = fromHex("4015000000 00000000 00000000") + specific;
  const std::string es = fromHex("000200 04") + static_cast<char>(decoder.size()) + decoder + fromHex("060102");
  return box("mp4a", std::string(28, '\0') + box("esds", words({0}) + "\x03" + static_cast<char>(es.size()) + es));
}

/// The payloads of a track's boxes: by default six samples in four chunks.
struct Trak {
  int64_t timeScale = 1000;
  const char *handler = "vide";
  std::string entry = avc1(kAvcc);
  std::string stts = words({0, 1, 6, 40});
  std::string stsc = words({0, 2, 1, 2, 1, 3, 1, 1});
  std::string stco = words({0, 4, 100, 200, 300, 400});
  std::string stsz = words({0, 0, 6, 10, 11, 12, 13, 14, 15});
  std::string moreTables;
};

TrackHeader trackOf(const Trak &trak) {
  const std::string tables = box("stsd", words({0, 1}) + trak.entry) + box("stts", trak.stts) + box("stsc", trak.stsc) +
                             box("stco", trak.stco) + box("stsz", trak.stsz) + trak.moreTables;
  const std::string media = box("mdhd", words({0, 0, 0, trak.timeScale, 0, 0})) +
                            box("hdlr", words({0, 0}) + trak.handler) + box("minf", box("stbl", tables));
  TrackHeader track;
  track.read(parse<TRAK>(box("trak", box("tkhd", words({0, 0, 0, 1})) + box("mdia", media))));
  return track;
}

/// One member of every sample, asked for from last to first.
template <class T>
std::vector<T> all(TrackHeader &track, T Sample::*member) {
  std::vector<T> values(track.size());
  for (size_t i = values.size(); i-- > 0;) values[i] = track.getSample(i).*member;
  return values;
}

std::string traf(const std::string &tfhd, const std::string &rest) { return box("traf", box("tfhd", tfhd) + rest); }

TEST(TrackHeader, ReadsSampleTables) {
  auto track =
      trackOf({.timeScale = 90000,
               .stts = words({0, 2, 2, 3000, 1, 4500}),
               .moreTables = box("ctts", words({0, 2, 1, -3000, 1, 6000})) + box("stss", words({0, 2, 3, 5}))});
  EXPECT_TRUE(track.compatible());
  EXPECT_EQ(track.init, kAvcc);
  EXPECT_THAT(all(track, &Sample::position), ElementsAre(100, 110, 200, 212, 300, 400));
  EXPECT_THAT(all(track, &Sample::time), ElementsAre(0, 33, 66, 116, 166, 216));
  EXPECT_THAT(all(track, &Sample::timeOffset), ElementsAre(-33, 66, 66, 66, 66, 66));
  EXPECT_THAT(all(track, &Sample::keyframe), ElementsAre(true, false, true, false, true, false));

  track = trackOf({.stsz = words({0, 0, 4, -1, 2, 3, 4}), .moreTables = box("co64", words({0, 2, 1, 5, 0, 7}))});
  EXPECT_THAT(all(track, &Sample::position), ElementsAre(0x100000005, 0x200000004, 7, 10));
  EXPECT_THAT(all(track, &Sample::keyframe), testing::Each(true));
}

TEST(TrackHeader, ClockEqualsASampleBySampleWalk) {
  std::mt19937 random(1);
  for (const uint64_t timeScale : {1, 600, 1000, 1500, 12800, 44100, 90000}) {
    SampleClock clock;
    uint64_t shown = 0, debt = 0;
    for (int run = 0; run < 2000; ++run) {
      const uint32_t duration = random() % (timeScale / 400 + 2), count = random() % 9;
      clock = clock.after(count, duration, timeScale);
      for (uint32_t i = 0; i < count; ++i) {
        const uint64_t previous = shown * 1000 / timeScale, exact = shown + duration - debt;
        shown = exact * 1000 / timeScale > previous ? exact : (previous + 1) * timeScale / 1000;
        debt = shown - exact;
      }
      ASSERT_EQ(clock.ms, shown * 1000 / timeScale) << timeScale << " run " << run;
    }
  }
}

TEST(TrackHeader, ClockStopsAtItsEndHoweverItIsReached) {
  for (const uint64_t timeScale : {0, 1, 1000, 48000, 90000}) {
    const SampleClock start = SampleClock::at(UINT64_MAX - 40 * 4800, timeScale);
    SampleClock walked = start;
    for (int i = 0; i < 60; ++i) walked = walked.after(1, 4800, timeScale);
    const SampleClock jumped = start.after(60, 4800, timeScale);
    EXPECT_EQ(walked.ticks, UINT64_MAX);
    EXPECT_EQ(walked.ms, jumped.ms) << timeScale;
    EXPECT_EQ(jumped.ms, start.after(UINT32_MAX, UINT32_MAX, timeScale).ms) << timeScale;
  }
}

TEST(TrackHeader, SaysWhyATrackCannotBeUsed) {
  const std::pair<Trak, const char *> cases[] = {
      {{.timeScale = 0}, "timescale"},
      {{.handler = "hi\nt"}, "the track box is damaged: its handler type 'hi?t' is not text"},
      {{.handler = "hint"}, "its handler 'hint' is not supported"},
      {{.handler = ""}, "the track box is damaged: its 'hdlr' box is too short to name a handler"},
      {{.entry = ""}, "the track box is damaged: its 'stsd' box holds no entry"},
      {{.entry = box("mp4a", std::string(28, '\0'))}, "'mp4a'"},
      {{.entry = box("avc1", std::string(78, '\0') + box("pasp") + box("avcC"))}, "'avcC'"},
      {{.entry = box("hvc1", std::string(78, '\0') + box("av1C", "init"))}, "'hvcC'"},
      {{.stsc = words({0, 9})}, "empty"},
      {{.stsc = words({0, 1, 0, 2, 1})}, "order"},
      {{.stsc = words({0, 2, 3, 2, 1, 2, 2, 1})}, "order"},
      {{.stsc = words({0, 2, 1, 2, 1, 2, 0, 1})}, "no samples"},
      {{.entry = avc1(fromHex("01640028 FFE0 01 0002 68EE"))}, "'avcC' box holds no SPS"},
      {{.entry = avc1(fromHex("01640028 FFE1 0003 676400 00"))}, "'avcC' box holds no PPS"},
      {{.entry = avc1(fromHex("01640028 FFE1 0009 676400 01 0002 68EE"))}, "an SPS that runs past its end"},
      {{.entry = avc1(fromHex("01640028 FFE1 0003 676400 01 0003 68EE"))}, "a PPS that runs past its end"},
      {{.entry = avc1(fromHex("01640028 FFE1 0003 676400"))}, "ends before its PPS count"},
      {{.entry = avc1(fromHex("016400"))}, "'avcC' box is too short"},
      {{.handler = "soun"}, "handler 'soun' does not fit its 'avc1' samples"},
      {{.entry = mp4a(fromHex("1190"))}, "handler 'vide' does not fit its 'mp4a' samples"},
      {{.handler = "soun", .entry = mp4a(fromHex("F94640"))}, "AAC audio has object type 42"},
      {{.handler = "soun", .entry = mp4a(fromHex("2B11FCA0"))}, "AAC audio has object type 42"},
      {{.handler = "soun", .entry = mp4a("")}, "without an AudioSpecificConfig"},
      {{.entry =
            box("encv", std::string(78, '\0') + box("avcC", kAvcc) +
                            box("sinf", box("frma", "avc1") + box("schm", words({0}) + "cenc" + words({0x10000}))))},
       "its 'avc1' samples are encrypted with the 'cenc' scheme"},
      {{.handler = "soun", .entry = box("enca", std::string(28, '\0'))}, "its 'enca' samples are encrypted"},
  };
  for (const auto &[trak, reason] : cases) {
    auto track = trackOf(trak);
    EXPECT_FALSE(track.compatible());
    EXPECT_THAT(track.incompatibility, HasSubstr(reason));
    EXPECT_THAT(track.getSample(1).position, testing::AnyOf(0, 110));
  }
  // Fragmenting muxers write the configuration before they know the sequence header that each key frame brings.
  EXPECT_TRUE(trackOf({.entry = box("av01", std::string(78, '\0') + box("av1C"))}).compatible());
  // AAC Main and LC, and HE-AAC over an LC core, which ADTS frames carry as LC.
  for (const char *config : {"0990", "1190", "2B118800", "EB118800"}) {
    EXPECT_TRUE(trackOf({.handler = "soun", .entry = mp4a(fromHex(config))}).compatible()) << config;
  }
}

TEST(TrackHeader, EndsAtTheFirstSampleItCannotPlace) {
  EXPECT_EQ(trackOf({.stco = words({0, -1, 100, 200, 300})}).size(), 5u);
  EXPECT_EQ(trackOf({.stsz = words({0, 0, -1, 10, 11})}).size(), 2u);
  EXPECT_EQ(trackOf({.stsz = words({0, 7, -1})}).size(), 6u);
}

TEST(TrackHeader, ReachesTheLastOfBillionsOfSamplesAtOnce) {
  auto track = trackOf({.stts = words({0, 1, -1, 0}), .stsc = words({0, 1, 1, -1, 1}), .stsz = words({0, 4, -1})});
  const uint64_t last = UINT32_MAX - 1;
  EXPECT_THAT(track.getSample(last), testing::FieldsAre(100 + 4 * last, 4, 0, 0, 0, last, 0, true));

  track.nextMoof();
  track.read(parse<TRAF>(traf(words({0x38, 1, 2, 3, 0}), box("trun", words({0, -1})))));
  EXPECT_THAT(track.getSample(last, 50), testing::FieldsAre(50 + 3 * last, 3, 2 * last, 2, 0, 2 * last, 0, true));
}

TEST(TrackHeader, SkipsTheLengthOfTimedText) {
  auto track = trackOf({.handler = "sbtl", .entry = box("tx3g"), .stsz = words({0, 0, 2, 12, 1})});
  EXPECT_THAT(all(track, &Sample::position), ElementsAre(102, 112));
  EXPECT_THAT(all(track, &Sample::size), ElementsAre(10, 1));
  EXPECT_THAT(all(track, &Sample::keyframe), testing::Each(false));

  track.nextMoof();
  track.read(parse<TRAF>(traf(words({0x38, 1, 1, 12, 0}), box("trun", words({0, 1})))));
  uint64_t position = 0;
  uint32_t size = 0;
  track.getPart(0, &position, &size, nullptr, nullptr, nullptr, 500);
  EXPECT_EQ(position, 502u);
  EXPECT_EQ(size, 10u);
}

TEST(TrackHeader, PlacesAndTimesEveryTrafOfAFragment) {
  std::vector<TrackHeader> tracks;
  tracks.push_back(trackOf({}));
  tracks[0].read(parse<TREX>(box("trex", words({0, 1, 1, 10, 5, 0x10000}))));
  tracks.push_back(trackOf({}));
  tracks[1].trackId = 2;

  const std::string trafs =
      traf(words({0, 1}), box("trun", words({0x205, 2, 120, 0, 50, 60})) + box("trun", words({0, 1}))) +
      traf(words({0x38, 2, 1, 100, 0}), box("trun", words({0, 1}))) +
      traf(words({0, 1}), box("tfdt", words({0, 9000})) + box("trun", words({0x100, -1, 7}))) +
      traf(words({0x20000, 1}), box("trun", words({1, 1, -400}))) +
      traf(words({0x20001, 1, 0, 77}), box("trun", words({1, 1, 3})));
  readFragment(tracks, parse<MOOF>(box("moof", trafs)), 1000);
  EXPECT_THAT(all(tracks[0], &Sample::position), ElementsAre(1120, 1170, 1230, 1335, 600, 80));
  EXPECT_THAT(all(tracks[0], &Sample::time), ElementsAre(240, 250, 260, 9000, 9007, 9017));
  EXPECT_THAT(all(tracks[0], &Sample::keyframe), ElementsAre(true, false, false, false, false, false));
  EXPECT_THAT(all(tracks[1], &Sample::position), ElementsAre(1235));
  EXPECT_EQ(tracks[0].decodeTime(), 9027u);

  tracks[0].revertToMoov();
  EXPECT_THAT(all(tracks[0], &Sample::time), ElementsAre(0, 40, 80, 120, 160, 200));
}

TEST(TrackHeader, HoldsALongRunInLittleMoreThanItsOwnSize) {
  constexpr int64_t kCount = 250'000;
  std::string records;
  std::vector<uint64_t> positions{0};
  for (int64_t i = 0; i < kCount; ++i) {
    records += words({i % 1000});
    positions.push_back(positions.back() + i % 1000);
  }
  const auto fragment =
      parse<TRAF>(traf(words({0x28, 1, 20, 0x10000}), box("trun", words({0x204, kCount, 0}) + records)));
  auto track = trackOf({.stsz = words({0, 0, 0})});
  track.nextMoof();

  const auto allocated = [] { return mallinfo2().uordblks + mallinfo2().hblkhd; };
  const size_t before = allocated();
  track.read(fragment);
  EXPECT_LT(allocated(), before + 2 * records.size());

  ASSERT_EQ(track.size(), kCount);
  for (const uint64_t i : {249'999, 0, 1, 63, 64, 65, 130, 129, 129, 140, 128, 1000}) {
    EXPECT_THAT(track.getSample(i), testing::FieldsAre(positions[i], i % 1000, 20 * i, 20, 0, 20 * i, 0, i == 0));
  }
}

TEST(Stream, InterleavesTracksByTimeThenId) {
  struct : Stream {
    void add(size_t id, const Trak &trak) {
      tracks_[id] = trackOf(trak);
      queue_.insert({.trackId = id, .size = 10});
    }
  } stream;
  stream.add(2, {.stsz = words({0, 0, 3, 10, 10, 10})});
  stream.add(1, {.stts = words({0, 1, 2, 80}), .stsz = words({0, 0, 2, 10, 10})});

  KXSC::Packet packet;
  uint64_t time = 0;
  size_t id = 0;
  std::vector<std::pair<uint64_t, size_t>> order;
  while (stream.getEarliestPacket(packet, time, id), packet) order.emplace_back(packet.getTime(), id);
  EXPECT_EQ(order, (decltype(order){{0, 1}, {0, 2}, {40, 2}, {80, 1}, {80, 2}}));
}

} // namespace
} // namespace MP4
