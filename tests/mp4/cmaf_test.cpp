/*
 * Writes fragmented MP4 from stream metadata and checks it in two ways. The first takes an encoded
 * clip, copies its track and samples into the metadata, joins the header with one fragment per
 * index entry, and expects the same decoded frames as from the clip. The second uses five made-up
 * live parts to check exact header bytes, flags and times. The header functions see sizes and
 * times but no media, so the test supplies the mdat box after each fragment header.
 */
#include "base/timing.h"
#include "box_bytes.h"
#include "movie_file.h"
#include "mp4/boxes.h"
#include "mp4/cmaf.h"
#include "stream/kxsc_meta.h"
#include "support/media.h"

namespace MP4 {
namespace {

using namespace Testing;

size_t addTrack(KXSC::Meta &meta, const std::string &type, const std::string &codec) {
  const size_t track = meta.addTrack();
  meta.setType(track, type);
  meta.setCodec(track, codec);
  return track;
}

// Metadata receives a sample's times, size and file position but not its bytes. The caller has to
// cut those from the original file.
void describe(KXSC::Meta &meta, const TrackHeader &source, const std::vector<Sample> &samples) {
  const size_t track = addTrack(meta, source.trackType, source.codec);
  meta.setVod(true);
  meta.setMinimumFragmentDuration(900);
  meta.setWidth(track, source.width);
  meta.setHeight(track, source.height);
  meta.setRate(track, source.rate);
  meta.setChannels(track, source.channels);
  meta.setSize(track, source.sampleBits);
  meta.setInit(track, source.init);
  for (const Sample &sample : samples) {
    meta.update(sample.time, sample.timeOffset, track, sample.size, sample.position, sample.keyframe);
  }
}

struct Source {
  const char *name;
  const char *options;
};

class CmafOf : public testing::TestWithParam<Source> {};

TEST_P(CmafOf, DecodesToTheSameFramesAndIsIndexed) {
  const TempDir folder;
  const auto original = makeClip(folder / "original.mp4", 5, std::string("-s 64x64 -g 25 ") + GetParam().options);
  const MovieFile movie(original);
  KXSC::Meta meta;
  describe(meta, movie.tracks.at(0), movie.samples.at(0));

  std::string file = CMAF::trackHeader(meta, 0);
  // A box starts with its size, four bytes before its type. The last match is taken because the
  // index closes the header.
  const auto sidx = parse<SIDX>(file.substr(file.rfind("sidx") - 4));
  ASSERT_GT(sidx.getReferenceCount(), 1);
  uint64_t start = 0;
  // The iterator runs on through the fragments without a reset, so a sample goes into one fragment
  // at most, and one that is skipped would be missing from the decoded frames.
  auto sample = movie.samples[0].begin();
  for (size_t i = 0; i < sidx.getReferenceCount(); ++i) {
    const bool last = i + 1 == sidx.getReferenceCount();
    // The last range is extended by 20, so a sample that starts right at the index's end, or just
    // after it, is still written.
    const uint64_t end = start + sidx.getReference(i).subSegmentDuration + (last ? 20 : 0);
    std::string media;
    for (; sample != movie.samples[0].end() && sample->time < end; ++sample) {
      media += movie.bytes.substr(sample->position, sample->size);
    }
    const std::string fragment = CMAF::keyHeader(meta, 0, start, end, i + 1) + box("mdat", media);
    EXPECT_EQ(CMAF::payloadSize(meta, 0, start, end), media.size());
    // The indexed size spans the fragment header and the whole mdat box, while payloadSize leaves
    // out that box's 8-byte header.
    EXPECT_EQ(sidx.getReference(i).referencedSize, fragment.size());
    file += fragment;
    start = end;
  }
  writeFile(folder / "cmaf.mp4", file);

  const char kind = movie.tracks[0].trackType[0];
  // The metadata carries no edit list, so the original's must be ignored too, or its decoded
  // frames would be trimmed. The check on the number of digests keeps two empty lists from passing
  // as equal.
  const auto expected = frameDigests(original, kind, "-ignore_editlist 1");
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(frameDigests(folder / "cmaf.mp4", kind), expected);
}

constexpr Source kSources[] = {
    {"h264", "-an -c:v libx264 -preset veryfast -movflags negative_cts_offsets"},
    {"hevc", "-an -c:v libx265 -preset ultrafast -x265-params log-level=none:pools=1:open-gop=0"},
    {"av1", "-an -c:v libaom-av1 -cpu-used 8 -usage realtime"},
    {"vp9", "-an -c:v libvpx-vp9 -deadline realtime"},
    {"aac", "-vn -c:a aac"},
    {"ac3", "-vn -c:a ac3 -ac 6"},
    {"opus", "-vn -c:a libopus"},
};

// GoogleTest builds the test name from this string, so it has to be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(Codecs, CmafOf, testing::ValuesIn(kSources), [](const auto &info) { return info.param.name; });

// Five parts with key frames at 10000 and 11000. Two parts share the time 10500, and the differing
// sizes tell them apart.
class CmafLive : public testing::Test {
protected:
  CmafLive() {
    addTrack(meta, "video", "H264");
    meta.setLive(true);
    meta.update(10000, 0, 0, 1000, 0, true);
    meta.update(10500, 40, 0, 2000, 0, false);
    meta.update(10500, -40, 0, 3000, 0, false);
    meta.update(11000, 0, 0, 4000, 0, true);
    meta.update(11500, 0, 0, 5000, 0, false);
  }

  TRAF trafOf(uint64_t start, uint64_t end, bool utcTime = false) {
    // The moof is kept in the fixture, so it outlives this call. Its real size must match the
    // predicted one, on which offsets into the file depend.
    moof = parse<MOOF>(CMAF::keyHeader(meta, 0, start, end, 1, false, utcTime));
    EXPECT_EQ(moof.boxedSize(), CMAF::keyHeaderSize(meta, 0, start, end));
    return moof.getChild<TRAF>();
  }

  KXSC::Meta meta;
  MOOF moof;
};

TEST_F(CmafLive, ListsEveryPartInOrder) {
  // The last duration is cut at the fragment's end, 10700 - 10500 = 200, and the one before is 0
  // because the next part has the same time. Version 1 allows the offset -40. The data offset 144
  // is the moof, 8 + 16 + 112 = 136, plus the 8-byte mdat header.
  const std::string run = words({0x01000B05, 3, 144, 0x02000000, 500, 1000, 0, 0, 2000, 40, 200, 3000, -40});
  EXPECT_EQ(trafOf(10000, 10700).payloadBytes(), box("tfhd", words({0x020022, 1, 1, 0x01010000})) +
                                                     box("tfdt", words({0x01000000, 0, 10000})) + box("trun", run));
  EXPECT_EQ(trafOf(11000, 10000).getChild<TRUN>().getSampleInformationCount(), 0u);
  EXPECT_EQ(CMAF::payloadSize(meta, 0, 11000, 10000), 0u);
}

TEST_F(CmafLive, FirstSampleIsSyncOnlyAtAKey) {
  // A start of 10900 falls between parts, so the fragment opens with the key at 11000 and is
  // marked as sync. The part at 10500 is not a key.
  for (const auto &[start, flags] : {std::pair{10500, 0x01010000u}, {10900, 0x02000000u}, {11000, 0x02000000u}}) {
    EXPECT_EQ(trafOf(start, 11400).getChild<TRUN>().getFirstSampleFlags(), flags) << start;
  }
}

TEST_F(CmafLive, TimeIsUnixTimeOnRequestAndStartsAtZeroOnDemand) {
  // With this offset the media time 10000 falls on the present moment, so the decode time should
  // be close to the current Unix time in milliseconds.
  meta.setBootMsOffset(static_cast<int64_t>(Util::bootMS()) - 10000);
  const uint64_t now = Util::unixMS();
  EXPECT_NEAR(trafOf(10000, 11000, true).getChild<TFDT>().getBaseMediaDecodeTime(), now, 10000);
  meta.setVod(true);
  // On demand, the request for Unix time has no effect: 11000 is counted from the first part at
  // 10000.
  EXPECT_EQ(trafOf(11000, 11400, true).getChild<TFDT>().getBaseMediaDecodeTime(), 1000u);
}

TEST_F(CmafLive, SubtitleHeaderHasFontsButNoIndex) {
  std::string header = CMAF::trackHeader(meta, addTrack(meta, "meta", "subtitle"));
  Box ftyp;
  MOOV moov;
  // Reading takes a box off the front of the string, so the order matters, and an empty rest shows
  // that no index follows.
  ASSERT_TRUE(ftyp.read(header) && moov.read(header));
  EXPECT_EQ(header, "");
  EXPECT_EQ(ftyp.payloadBytes(8), "cmfcisomdashiso9Vesk");
  // The fixture already has a video track, so the subtitle track gets ID 2.
  EXPECT_EQ(moov.getChild("mvex").payloadBytes(), box("trex", words({0, 2, 1, 1000, 0, 0})));
  EXPECT_EQ(readTracks(moov).at(0).codec, "subtitle");
  const auto entry = sampleTablesOf(moov.getChild<TRAK>()).getChild<STSD>().getEntry(0).as<TX3G>();
  EXPECT_EQ(entry.getDataReferenceIndex(), 1);
  EXPECT_TRUE(entry.boxAt(38).isType("ftab"));
}

} // namespace
} // namespace MP4
