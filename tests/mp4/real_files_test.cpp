// The track reader against ffprobe, on files that ffmpeg wrote.
#include "codec/adts.h"
#include "codec/h264_units.h"
#include "codec/h265.h"
#include "movie_file.h"
#include "mp4/avcc.h"
#include "support/media.h"

#include <gmock/gmock.h>
#include <map>

namespace MP4 {
namespace {

using namespace Testing;

using Record = std::map<std::string, std::string>;

struct Probed {
  Record stream;
  std::vector<Record> packets;
};

// Gives the streams keyed by index. Compact output has one record per line, with key=value fields
// between bars. The flags keep ffprobe from applying edits, parsing packets or filling in missing
// times, so that the values are those the file stores.
std::map<size_t, Probed> probe(const std::string &path) {
  std::map<size_t, Probed> streams;
  const auto *options = "-ignore_editlist 1 -fflags +noparse+nofillin -of compact -show_streams -show_packets";
  for (const auto &line : split(ffprobe(options, {path}))) {
    Record record;
    for (const auto &pair : split(line, '|')) {
      // The leading "stream" or "packet" has no equals sign and is skipped here. The prefix checks
      // below use it instead.
      if (const size_t at = pair.find('='); at != pair.npos) record[pair.substr(0, at)] = pair.substr(at + 1);
    }
    if (line.starts_with("stream|")) streams[std::stoul(record["index"])].stream = record;
    if (line.starts_with("packet|")) streams[std::stoul(record["stream_index"])].packets.push_back(record);
  }
  return streams;
}

/// The profile that a track's init data declares; nothing for a codec whose init data the library does not interpret.
std::optional<std::string> profileOf(const TrackHeader &track) {
  if (track.codec == "HEVC") return h265::initData(track.init).getMeta().profile();
  if (track.codec == "AAC") {
    // The init data is first turned into an ADTS header, from which the profile is read. Profiles
    // count from 1, hence the - 1: profile 2 is "LC".
    const std::string header = aac::AudSpecConf::adtsHeader(track.init, 0);
    return std::array{"Main", "LC", "SSR", "LTP"}.at(aac::adts(header.data(), header.size()).getAACProfile() - 1);
  }
  if (track.codec != "H264") return std::nullopt;
  AVCC record;
  record.setPayload(track.init);
  return h264::spsUnit(record.getSPS(), record.getSPSLen()).profile();
}

// The record is taken by value, because operator[] adds an empty string for a key that the stream
// lacks.
void expectSameDescription(const TrackHeader &track, Record stream) {
  const Record names{{"h264", "H264"}, {"hevc", "HEVC"}, {"av1", "AV1"}, {"vp9", "VP9"},
                     {"aac", "AAC"},   {"ac3", "AC3"},   {"mp3", "MP3"}, {"opus", "opus"}};
  EXPECT_TRUE(track.compatible()) << track.incompatibility;
  EXPECT_EQ(track.codec, names.at(stream["codec_name"]));
  EXPECT_EQ(track.trackType, stream["codec_type"]);
  EXPECT_EQ("1/" + std::to_string(track.timeScale), stream["time_base"]);
  EXPECT_EQ(track.language, "und");
  // An audio stream has no width, and std::stoul throws on an empty string. The leading "0" turns
  // that case into 0 and leaves other numbers unchanged.
  EXPECT_EQ(track.width, std::stoul("0" + stream["width"]));
  EXPECT_EQ(track.height, std::stoul("0" + stream["height"]));
  EXPECT_EQ(track.rate, std::stoul("0" + stream["sample_rate"]));
  EXPECT_EQ(track.init.size(), std::stoul("0" + stream["extradata_size"]));
  // A codec without a readable profile gives nullopt, which the first alternative accepts.
  EXPECT_THAT(profileOf(track), testing::AnyOf(std::nullopt, stream["profile"]));
}

void expectSameSamples(const TrackHeader &track, const std::vector<Sample> &samples, std::vector<Record> packets) {
  // These assertions leave the function before packets[0] is read from an empty list, and they
  // keep a nearly empty track from passing.
  ASSERT_EQ(samples.size(), packets.size());
  ASSERT_GT(samples.size(), 10u);
  // ffprobe moves a track's times so that no packet is shown before it is decoded.
  const int64_t lift = -std::min(0, std::ranges::min(samples, {}, &Sample::offsetTicks).offsetTicks);
  // Decode times are compared relative to the first packet, as ffprobe may start them at 0 or at
  // minus the lift.
  const int64_t start = std::stoll(packets[0]["dts"]);
  EXPECT_THAT(start, testing::AnyOf(0, -lift));
  // HasFailure covers the whole test, so a mismatch stops the loop at once, and after an earlier
  // failure in the test no sample is compared.
  for (size_t i = 0; i < samples.size() && !testing::Test::HasFailure(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    const int64_t dts = std::stoll(packets[i]["dts"]) - start;
    // The lift is taken off again: with a lowest offset of -512 the lift is 512, ffprobe shows pts
    // - dts = 0 for that sample, and 0 - 512 restores -512.
    const int64_t offset = std::stoll(packets[i]["pts"]) - std::stoll(packets[i]["dts"]) - lift;
    // The signed type keeps the divisions below signed. At 12800 ticks a second, an offset of -512
    // becomes -512 * 1000 / 12800 = -40 ms.
    const auto timeScale = static_cast<int64_t>(track.timeScale);
    EXPECT_EQ(samples[i].position, std::stoull(packets[i]["pos"]));
    EXPECT_EQ(samples[i].size, std::stoull(packets[i]["size"]));
    EXPECT_EQ(samples[i].decodeTicks, dts);
    EXPECT_EQ(samples[i].offsetTicks, offset);
    EXPECT_EQ(samples[i].time, dts * 1000 / timeScale);
    EXPECT_EQ(samples[i].timeOffset, offset * 1000 / timeScale);
    // Key flags are compared for video alone.
    EXPECT_TRUE(track.trackType != "video" || samples[i].keyframe == packets[i]["flags"].starts_with('K'));
  }
}

struct Clip {
  const char *name;
  const char *options;
  /// Input options under which the clip is copied once more, as a cut from a point within it is.
  const char *copiedWith = nullptr;
};

class RealFile : public testing::TestWithParam<Clip> {};

// Encodes a clip, copies it once more if asked, and compares the track reader's view of the result
// with ffprobe's, track by track. Tracks are paired by stream index, which is why the counts must
// agree first.
TEST_P(RealFile, AgreesWithFfprobe) {
  const TempDir folder;
  // The clip's own options follow the common ones, and ffmpeg lets the later of two equal options
  // win, so "-c:v libx265" replaces the H.264 default.
  auto path = makeClip(folder / GetParam().name, 2, std::string(kH264WithAac) + " " + GetParam().options);
  if (GetParam().copiedWith) {
    const auto copy = folder / ("copy_" + std::string(GetParam().name));
    // The seek option stands before -i, so it applies to the input. With stream copy the cut falls
    // on stored packets, and nothing is encoded again.
    ffmpeg(GetParam().copiedWith, {"-i", path, "-c", "copy", copy});
    path = copy;
  }
  const MovieFile movie(path);
  const auto streams = probe(path);
  ASSERT_FALSE(streams.empty());
  ASSERT_EQ(movie.tracks.size(), streams.size());
  for (const auto &[i, probed] : streams) {
    SCOPED_TRACE("track " + std::to_string(i));
    expectSameDescription(movie.tracks[i], probed.stream);
    expectSameSamples(movie.tracks[i], movie.samples[i], probed.packets);
  }
}

// The extension picks the container that ffmpeg writes, and the options choose where samples are
// listed, how fragments state their base offset, and which codecs and rates are used.
constexpr Clip kClips[] = {
    {"plain.mp4", ""},
    {"video_only.mp4", "-an"},
    {"audio_only.m4a", "-vn"},
    {"trimmed.mp4", "", "-ss 1.3"},
    {"quicktime.mov", "-movflags +faststart"},
    {"quicktime_96khz.mov", "-ar 96000"},
    {"negative_offsets.mp4", "-movflags negative_cts_offsets"},
    {"fragments_after_samples.mp4", "-movflags frag_keyframe"},
    {"fragments_with_base.mp4", "-movflags frag_keyframe+empty_moov"},
    {"fragments_from_moof.mp4", "-movflags frag_keyframe+empty_moov+default_base_moof"},
    {"fragments_without_base.mp4", "-movflags frag_keyframe+empty_moov+omit_tfhd_offset"},
    {"fragments_without_time.ismv", "-bf 0"},
    {"ntsc_mp3.mp4", "-profile:v main -r 30000/1001 -ar 44100 -c:a libmp3lame"},
    {"120fps_96khz.mp4", "-r 120 -ar 96000"},
    {"hevc_ac3.mp4", "-c:v libx265 -x265-params log-level=none:pools=1 -c:a ac3 -ac 6"},
    {"av1_opus.mp4", "-c:v libaom-av1 -cpu-used 8 -usage realtime -s 128x72 -c:a libopus"},
    {"vp9.mp4", "-c:v libvpx-vp9 -deadline realtime -s 128x72 -an"},
};

// The test name is the part before the first dot, so it must differ between clips and use just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clips, RealFile, testing::ValuesIn(kClips),
                         [](const auto &clip) { return split(clip.param.name, '.')[0]; });

TEST(RealFiles, GiveTheLeadingEdits) {
  const TempDir folder;
  const auto plain = makeClip(folder / "plain.mp4", 1);
  // The same file is opened twice. Video comes from the first input, and audio from the second,
  // which is delayed by 1.5 s, so the delay must appear as an empty edit on the audio track alone.
  ffmpeg("", {"-i", plain, "-itsoffset", "1.5", "-i", plain, "-map", "0:v", "-map", "1:a", "-c", "copy",
              folder / "late.mp4"});
  const MovieFile movie(folder / "late.mp4");
  const TrackHeader &video = movie.tracks.at(0), &audio = movie.tracks.at(1);
  EXPECT_EQ(video.emptyEditTicks, 0u);
  // The first picture is shown two frames after the first decode time, and at 25 frames a second
  // that is timeScale * 2 / 25 ticks: 1024 for a scale of 12800.
  EXPECT_EQ(video.firstMediaTicks, video.timeScale * 2 / 25);
  // The encoder's priming frame comes before the delayed start.
  EXPECT_NEAR(1.0 * audio.emptyEditTicks / audio.movieTimeScale, 1.5 - 1024.0 / 48000, 0.001);
}

// MP4 stores these two codecs under the general entry types mp4v and mp4a, the latter shared with
// AAC. The type alone is therefore not enough to accept a track, and the reason given must name
// it.
TEST(RealFiles, OtherMpegVideoIsNotTakenForH264) {
  const TempDir folder;
  const MovieFile movie(makeClip(folder / "visual.mp4", 0.2, "-c:v mpeg4 -c:a libvorbis -strict -2"));
  for (const TrackHeader &track : movie.tracks) EXPECT_FALSE(track.compatible());
  EXPECT_THAT(movie.tracks.at(0).incompatibility, testing::HasSubstr("mp4v"));
  EXPECT_THAT(movie.tracks.at(1).incompatibility, testing::HasSubstr("mp4a"));
}

} // namespace
} // namespace MP4
