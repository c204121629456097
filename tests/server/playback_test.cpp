// What a viewer gets is the source file and nothing else, as FFmpeg and libVLC see it.
#include "base/byte_writer.h"
#include "support/curl.h"
#include "support/he_aac.h"
#include "support/media.h"
#include "support/nginx.h"
#include "support/veskrun.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gmock/gmock.h>
#include <map>
#include <numeric>
#include <random>

namespace {

using namespace Testing;
using testing::HasSubstr;
using testing::Not;

/// The presentation time of the last packet of that kind; nothing without such a track.
std::optional<double> lastTime(const std::string &file, char kind) {
  std::optional<double> last;
  for (const std::string &line :
       split(ffprobe(std::string("-show_entries packet=pts_time -of csv=p=0 -select_streams ") + kind, {file})))
    last = std::max(last.value_or(0), std::stod(line));
  return last;
}

/// The presentation times of the packets of that kind, in the order they are stored.
std::vector<double> packetTimes(const std::string &file, char kind) {
  std::vector<double> times;
  for (const std::string &line :
       split(ffprobe(std::string("-show_entries packet=pts_time -of csv=p=0 -select_streams ") + kind, {file})))
    if (!line.empty()) times.push_back(std::stod(line));
  return times;
}

/// Fetches the segments backwards, each over a new connection, and joins them in order.
std::string download(const std::string &playlist, const std::string &path) {
  std::vector<std::string> urls = segmentUrls(playlist);
  std::ranges::reverse(urls);
  std::string joined;
  for (const std::string &url : urls) joined.insert(0, fetch(url).body);
  writeFile(path, joined);
  return path;
}

void expectSameMedia(const std::string &playlist, const std::string &source, const TempDir &folder) {
  const std::string served = download(playlist, folder / "served.ts");
  const Outcome demuxed = run({"ffmpeg", "-v", "debug", "-i", served, "-c", "copy", "-f", "null", "-"});
  EXPECT_THAT(demuxed.errors, Not(HasSubstr("Continuity check failed for pid 25")));
  EXPECT_THAT(demuxed.errors, Not(HasSubstr("size mismatch")));
  const std::string complaints = run({"ffmpeg", "-v", "error", "-i", served, "-f", "null", "-"}).errors;
  EXPECT_EQ(complaints.substr(0, complaints.find('\n')), "") << "the decoder's first complaint";

  std::vector<double> shifts;
  for (const char kind : {'v', 'a'}) {
    const std::optional<double> last = lastTime(source, kind);
    if (!last) continue;
    // Sound that ends before the picture goes on in silence to the picture's end.
    const std::vector<std::string> frames = frameDigests(served, kind),
                                   own = frameDigests(source, kind, "-ignore_editlist 1");
    EXPECT_EQ(std::vector(frames.begin(), frames.begin() + std::min(frames.size(), own.size())), own) << kind;
    EXPECT_LE(frames.size() - std::min(frames.size(), own.size()), kind == 'a' ? 60u : 0u) << kind;
    const std::vector<double> times = kind == 'a' ? packetTimes(served, 'a') : std::vector<double>{};
    shifts.push_back((kind == 'a' ? times.at(own.size() - 1) : lastTime(served, kind).value()) - *last);
  }
  ASSERT_FALSE(shifts.empty());
  EXPECT_NEAR(shifts.front(), shifts.back(), 0.025) << "audio and video are out of step";
}

struct Clip {
  const char *name;
  /// How it is made from a plain clip, which is input 0, and input 1 a second later.
  const char *options;
  const char *inputOptions = "";
};

class Playback : public testing::TestWithParam<Clip> {};

TEST_P(Playback, ServesEveryFrameInStep) {
  const TempDir folder;
  const std::string plain = makeClip(folder / "plain.mp4", 5), source = folder / "odd #1?.mp4";
  ffmpeg(std::string(GetParam().inputOptions) + " -i " + plain + " -itsoffset 1 -i " + plain + " " + GetParam().options,
         {source});
  const std::string before = readFile(source);
  const Veskrun server(source);
  expectSameMedia(server.playlist(), source, folder);
  EXPECT_EQ(readFile(source), before);
}

const Clip kClips[] = {
    {"Plain", "-c copy"},
    {"QuickTime", "-c copy -f mov"},
    {"NegativeOffsets", "-c copy -movflags faststart+negative_cts_offsets"},
    {"Fragmented", "-c copy -movflags frag_keyframe+empty_moov"},
    {"Trimmed", "-c copy", "-ss 1.32"},
    {"AudioStartsAndEndsLate", "-map 0:v -map 1:a -c copy"},
    {"VideoStartsLate", "-map 1:v -map 0:a -c copy"},
    {"OneSecond", "-t 1 -c copy"},
    {"OnePicture", "-c copy -bsf:v noise=drop=n"},
    {"VideoOnly", "-an -c copy"},
    {"AudioOnly", "-vn -c copy"},
    {"Ac3", "-c:v copy -c:a ac3 -ac 6"},
    {"AacWithItsOwnLayout", "-c:v copy -af aformat=channel_layouts=5.1(side)"},
    {"Mp3", "-c:v copy -c:a libmp3lame"},
    {"Fast", "-r 120 -ar 96000 -preset ultrafast -g 240 -x264-params aud=1"},
    {"KeysWithTheirOwnPpsAlone",
     "-c:a copy -preset ultrafast -g 25 -bsf:v dump_extra=freq=keyframe,filter_units=remove_types=7"},
};
INSTANTIATE_TEST_SUITE_P(Clips, Playback, testing::ValuesIn(kClips), [](const auto &info) { return info.param.name; });

/// The durations in seconds that the first variant's media playlist gives its segments.
std::vector<double> segmentDurations(const std::string &master) {
  std::vector<double> durations;
  for (const std::string &line : split(fetchMediaPlaylist(master).text))
    if (line.starts_with("#EXTINF:")) durations.push_back(std::stod(line.substr(8)));
  return durations;
}

/// From the first picture's start to the end of the last one, in seconds.
double videoSpan(const std::string &file) {
  double first = INFINITY, end = 0;
  for (const std::string &line :
       split(ffprobe("-select_streams v -show_entries packet=pts_time,duration_time -of csv=p=0", {file}))) {
    const std::vector<std::string> times = split(line, ',');
    first = std::min(first, std::stod(times.at(0)));
    end = std::max(end, std::stod(times.at(0)) + std::stod(times.at(1)));
  }
  return end - first;
}

TEST(Playback, ListsEachSegmentForAsLongAsItsPicturesLast) {
  const TempDir folder;
  const std::string plain = makeClip(folder / "plain.mp4", 2), lone = folder / "lone.mp4";
  ffmpeg("-i " + plain + " -c copy -bsf:v noise=drop=n", {lone});
  const std::string lastKeyAlone = makeClip(folder / "last key.mp4", 4.04, "-preset ultrafast -g 25 -sc_threshold 0");
  for (const std::string &source : {lone, lastKeyAlone}) {
    const Veskrun server(source);
    const std::vector<double> durations = segmentDurations(server.playlist());
    EXPECT_THAT(durations, testing::Each(testing::Gt(0))) << source;
    EXPECT_NEAR(std::accumulate(durations.begin(), durations.end(), 0.0), videoSpan(source), 0.0015) << source;
    expectSameMedia(server.playlist(), source, folder);
  }
}

/// The presentation times of a file's audio packets, in the order they are stored.
std::vector<int64_t> audioTimes(const std::string &file) {
  std::vector<int64_t> times;
  for (const std::string &line : split(ffprobe("-select_streams a -show_entries packet=pts -of csv=p=0", {file})))
    if (!line.empty()) times.push_back(std::stoll(line));
  return times;
}

/// Frames that carry spectral band replication, as a config that names the core alone beside a sample entry of twice
/// its rate says, take frames of no element in their gaps, which decoders pass over: FFmpeg decodes the served sound
/// without a word, to the same samples as the source's own.
TEST(Playback, FillsTheGapsOfBandReplicationWithFramesThatItsDecodersPassOver) {
  const TempDir folder;
  const std::string holes = folder / "holes.mp4";
  ffmpeg("-f lavfi -i testsrc=s=160x90:r=25:d=10 -f lavfi -i sine=f=300:r=24000:d=10 -c:v libx264 -preset ultrafast "
         "-c:a aac -bsf:a noise=drop=not(mod(n\\,50))",
         {holes});
  std::string file = readFile(holes);
  const size_t entry = file.find("mp4a");
  ASSERT_NE(entry, std::string::npos);
  // The rate, of 16.16 bits, after the entry's reserved fields, its reference, its channels and its sample size.
  Util::storeBigEndian(&file[entry + 28], uint64_t{48000} << 16, 4);
  writeFile(holes, file);
  const Veskrun server(holes);
  const std::string served = download(server.playlist(), folder / "served.ts");
  // The source's own, with its first frame, which an edit list would cut.
  const Outcome source = run({"ffmpeg", "-v", "error", "-ignore_editlist", "1", "-i", holes, "-f", "s16le", "-"});
  const Outcome decoded = run({"ffmpeg", "-v", "error", "-i", served, "-map", "0:a", "-f", "s16le", "-"});
  EXPECT_EQ(decoded.errors, "");
  EXPECT_GT(decoded.output.size(), 400'000u);
  EXPECT_TRUE(decoded.output == source.output) << decoded.output.size() << " bytes against " << source.output.size();
  // The gaps are filled, so that players find no hole in the sound.
  const std::vector<int64_t> times = audioTimes(served);
  std::vector<int64_t> steps(times.size());
  std::adjacent_difference(times.begin(), times.end(), steps.begin());
  EXPECT_THAT(std::vector(steps.begin() + 1, steps.end()), testing::Each(3840));
}

/// The digest of each decoded sound frame, by when it is presented, in samples.
std::map<int64_t, std::string> soundFrames(const std::string &file, std::string_view inputOptions = "") {
  std::map<int64_t, std::string> frames;
  for (const std::string &line : split(ffmpeg(inputOptions, {"-i", file, "-map", "0:a", "-f", "framemd5", "-"})))
    if (!line.empty() && line[0] != '#') frames[std::stoll(split(line, ',').at(2))] = split(line, ',').at(5);
  return frames;
}

/// How the served sound's frames match the source's, lined up by the source's first frame.
struct SoundComparison {
  /// The source's frames that the served sound lacks, or that it gives otherwise, each by the number of frames since
  /// the last gap before it in the source.
  std::vector<int64_t> missing, differing;
  size_t gaps = 0;
  /// How many differ before the first gap, and after each.
  std::vector<size_t> differingByGap{0};
};

SoundComparison compareSound(const std::map<int64_t, std::string> &served, const std::map<int64_t, std::string> &source,
                             int64_t frame) {
  SoundComparison comparison;
  const auto first = std::ranges::find(served, source.begin()->second, [](const auto &entry) { return entry.second; });
  if (first == served.end()) return {{0}, {}, 0};
  const int64_t shift = first->first - source.begin()->first;
  int64_t previous = source.begin()->first, sinceGap = 0;
  for (const auto &[time, digest] : source) {
    if (time - previous > frame + frame / 2) ++comparison.gaps, sinceGap = 0, comparison.differingByGap.push_back(0);
    previous = time;
    // Times in ticks of the transport stream come back a sample off.
    const auto near = served.lower_bound(time + shift - 2);
    if (near == served.end() || near->first > time + shift + 2)
      comparison.missing.push_back(sinceGap);
    else if (near->second != digest)
      comparison.differing.push_back(sinceGap), ++comparison.differingByGap.back();
    ++sinceGap;
  }
  return comparison;
}

TEST(Playback, FillsTheGapsOfRealHeAacSoThatItsDecoderKeepsItsReplicationAndStereo) {
  const TempDir folder;
  const struct {
    const char *what;
    HeAacKind kind;
  } cases[] = {{"v1, mono core, implicit", {false, 1, false}},
               {"v1, mono core, explicit", {false, 1, true}},
               {"v1, stereo core, implicit", {false, 2, false}},
               {"v1, stereo core, explicit", {false, 2, true}},
               {"v2, implicit", {true, 1, false}},
               {"v2, explicit", {true, 1, true}}};
  for (const auto &[what, kind] : cases) {
    // A frame in every 50 is missing, the first too, up to the last 30: 4 gaps in the 12 s, each with more sound
    // after it than the timeline weighs before it fills a gap.
    const std::string holes =
        makeHeAacFilm(folder / "holes.mp4", 12, kind, "-bsf:a noise=drop=not(mod(n\\,50))*lt(n\\,250)");
    const Veskrun server(holes);
    const std::string served = download(server.playlist(), folder / "served.ts");
    // Each message stands on its own, none folded into a count of repeats.
    const Outcome decoded = run({"ffmpeg", "-loglevel", "repeat+error", "-i", served, "-f", "null", "-"});
    EXPECT_EQ(decoded.errors, "") << what;
    // The source's own, with its first frame, which an edit list would cut.
    const SoundComparison comparison =
        compareSound(soundFrames(served), soundFrames(holes, "-ignore_editlist 1"), 2048);
    EXPECT_EQ(comparison.gaps, 4u) << what;
    EXPECT_THAT(comparison.missing, testing::IsEmpty()) << what;
    // A decoder that took the filling frame as a frame of sound may settle a frame or two after it.
    EXPECT_THAT(comparison.differing, testing::Each(testing::Lt(2)))
        << what
        << ", differing before the first gap and after each: " << testing::PrintToString(comparison.differingByGap);
  }
}

TEST(Playback, GivesEveryAacFrameItsOwnPlaceOnTheFrameGrid) {
  const TempDir folder;
  // Every other frame comes 400 samples early. Frames of 960 samples, the other kind, are left out: ADTS cannot say so.
  const std::string jittering = folder / "jitter.m4a";
  ffmpeg("-f lavfi -i sine=f=220:r=48000 -t 3 -af asetpts=PTS+if(mod(N/1024\\,2)\\,-400\\,0)/TB/48000 -c:a aac",
         {jittering});
  const Veskrun server(jittering);
  const std::vector<int64_t> times = audioTimes(download(server.playlist(), folder / "served.ts"));
  EXPECT_EQ(times.size(), audioTimes(jittering).size());
  std::vector<int64_t> steps(times.size());
  std::adjacent_difference(times.begin(), times.end(), steps.begin());
  EXPECT_THAT(std::vector(steps.begin() + 1, steps.end()), testing::Each(1920));
}

/// The segments, each fetched on a connection of its own in a shuffled order and on one connection for all in the
/// playlist's order, joined in the playlist's order.
std::pair<std::string, std::string> segmentsAloneAndInOrder(const std::string &playlist) {
  const std::vector<std::string> urls = segmentUrls(playlist);
  std::vector<size_t> order(urls.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::shuffle(order, std::mt19937(static_cast<uint32_t>(urls.size())));
  std::vector<std::string> alone(urls.size());
  for (const size_t segment : order) alone[segment] = fetch(urls[segment]).body;
  Arguments inOrder{"curl", "-sS"};
  for (const std::string &url : urls) inOrder.push_back(url);
  return {std::accumulate(alone.begin(), alone.end(), std::string()), run(inOrder).output};
}

TEST(Playback, KeepsEveryCounterInStepUpToALastSegmentOfOneFrame) {
  const TempDir folder;
  for (const char *audio : {"-an", "-c:a aac"}) {
    const std::string source =
        makeClip(folder / "film.mp4", 10, std::string("-preset ultrafast -force_key_frames 0,2,4,6,8,9.96 ") + audio);
    const Veskrun server(source);
    const auto [alone, inOrder] = segmentsAloneAndInOrder(server.playlist());
    for (const std::string &joined : {alone, inOrder}) {
      writeFile(folder / "served.ts", joined);
      std::vector<std::string> breaks;
      for (const std::string &line :
           split(run({"ffmpeg", "-v", "debug", "-i", folder / "served.ts", "-f", "null", "-"}).errors))
        if (line.find("Continuity check failed") != std::string::npos) breaks.push_back(line);
      EXPECT_THAT(breaks, testing::IsEmpty()) << audio;
    }
  }
}

/// When the first packet of that kind is presented, in seconds.
double firstTime(const std::string &file, char kind) {
  double first = INFINITY;
  for (const std::string &line :
       split(ffprobe(std::string("-show_entries packet=pts_time -of csv=p=0 -select_streams ") + kind, {file})))
    if (!line.empty()) first = std::min(first, std::stod(line));
  return first;
}

/// From the first packet of that kind to the end of the last, in seconds.
double spanOf(const std::string &file, char kind, std::string_view inputOptions = "") {
  double first = INFINITY, end = 0;
  for (const std::string &line :
       split(ffprobe(std::string("-show_entries packet=pts_time,duration_time -of csv=p=0 -select_streams ") + kind +
                         " " + std::string(inputOptions),
                     {file}))) {
    const std::vector<std::string> times = split(line, ',');
    if (times.size() < 2) continue;
    first = std::min(first, std::stod(times[0]));
    end = std::max(end, std::stod(times[0]) + std::stod(times[1]));
  }
  return end - first;
}

/// A stream of the sound alone ends where the film's sound ends, and lists its segments for as long; a stream of both
/// carries sound that ends before the picture on in silence to the picture's end, for players that wait for it.
TEST(Playback, EndsTheSoundAloneWhereItsSoundEnds) {
  struct Film {
    const char *name, *options;
  };
  const Film films[] = {
      {"sound ends a second before the picture", "-map 1:v -map 0:a"},
      {"sound ends a second after the picture", "-map 0:v -map 1:a"},
      {"sound ends with the picture", "-map 0:v -map 0:a"},
  };
  const TempDir folder;
  const std::string plain = makeClip(folder / "plain.mp4", 4);
  for (const auto &[name, options] : films) {
    // Each its own, so that no header cache is taken for another's.
    const std::string source = folder / (std::string(name) + ".mp4");
    ffmpeg("-i " + plain + " -itsoffset 1 -i " + plain + " " + options + " -c copy", {source});
    // The source's frames as served, with the first, which an edit list would cut.
    const double sound = spanOf(source, 'a', "-ignore_editlist 1"), frame = 1024.0 / 48000;
    // The second time from the header cache that the first wrote.
    for (const char *start : {"indexing", "with its header cache"}) {
      const Veskrun server(source);

      const std::string alone = server.playlist() + "?video=none";
      const std::string served = download(alone, folder / "alone.ts");
      EXPECT_NEAR(spanOf(served, 'a'), sound, frame) << name << ", " << start;
      EXPECT_EQ(frameDigests(served, 'a'), frameDigests(source, 'a', "-ignore_editlist 1")) << name << ", " << start;
      const std::vector<double> durations = segmentDurations(alone);
      EXPECT_NEAR(std::accumulate(durations.begin(), durations.end(), 0.0), sound, frame) << name << ", " << start;

      const std::string both = download(server.playlist(), folder / "both.ts");
      const double picture = spanOf(both, 'v') + firstTime(both, 'v') - firstTime(both, 'a');
      EXPECT_NEAR(spanOf(both, 'a'), std::max(sound, picture), frame) << name << ", " << start;
      EXPECT_TRUE(std::filesystem::exists(source + ".kxsh")) << name;
    }
  }
}

/// When each beep of a served film sounds, in seconds from its first picture: the sound as a player decodes it, one
/// frame after the other from the first frame's time.
std::vector<double> beepsOf(const std::string &served) {
  const std::string pcm = run({"ffmpeg", "-v", "error", "-i", served, "-map", "0:a", "-af",
                               "highpass=f=600,highpass=f=600", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"})
                              .output;
  std::vector<int16_t> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  int loudest = 0;
  for (const int16_t sample : samples) loudest = std::max(loudest, std::abs(int{sample}));
  const double start = firstTime(served, 'a') - firstTime(served, 'v');
  std::vector<double> beeps;
  for (size_t at = 0; at < samples.size(); ++at)
    if (std::abs(int{samples[at]}) > loudest / 3) {
      beeps.push_back(start + static_cast<double>(at) / 48000);
      at += 24000;
    }
  return beeps;
}

/// Each segment of a track that wanders from its frame grid must carry the same bytes on any connection, and its
/// frames must follow each other, one frame apart, from the first to the last, each where its stamp puts it beside
/// the picture: a track that lacks frames or whose clock runs fast or slow gets silent frames or loses some, and
/// ends where its stamps end, and a beep sounds when it does in the film it was made from.
TEST(Playback, PlacesEveryAacFrameTheSameOnEveryConnection) {
  const TempDir folder;
  const std::string steady = folder / "steady.mp4", steady44 = folder / "steady44.mp4";
  const auto film = [](const char *sound) {
    return std::string("-f lavfi -i color=c=gray:s=64x64:r=10 -f lavfi -i sine=f=220:b=4:") + sound +
           " -c:v libx264 -preset ultrafast -g 20 -c:a aac";
  };
  ffmpeg(film("r=48000 -t 60"), {steady});
  ffmpeg(film("r=44100 -t 20"), {steady44});
  // Ten clips of 6 s joined as they stand: the sound of each runs on a little over the picture of the next.
  std::string joins;
  for (int clip = 0; clip < 10; ++clip)
    joins +=
        "file 'steady.mp4'\ninpoint " + std::to_string(clip * 6) + "\noutpoint " + std::to_string(clip * 6 + 6) + "\n";
  writeFile(folder / "joins.txt", joins);
  const std::string wander = "-bsf:a setts=pts=PTS+floor((random(0)-0.5)*600):dts=DTS+floor((random(0)-0.5)*600)";
  const struct {
    std::string name, from, options;
    double rate = 48000;
    /// Whether every frame of the source is served as it stands, and the beeps where they are in the steady film.
    bool whole = true, beepsInPlace = true;
  } films[] = {
      {"steady", "", ""},
      {"wandering", steady, wander},
      {"wandering25", folder / "wandering.mp4", "-t 25"},
      {"wandering44", steady44, wander, 44100, true, false},
      {"fast", steady, "-bsf:a setts=ts=N*1020", 48000, false, false},
      {"slow", steady, "-bsf:a setts=ts=N*1028", 48000, false, false},
      {"late", steady, "-bsf:a setts=ts=if(eq(N\\,100)\\,PTS+800\\,PTS)"},
      {"dropping", steady, "-bsf:a noise=drop=not(mod(n\\,235))", 48000, false},
      {"dropping and wandering", folder / "dropping.mp4", wander, 48000, false},
      {"dropping one in 50", steady, "-bsf:a noise=drop=not(mod(n\\,50))", 48000, false},
      {"dropping two in 100", steady, "-bsf:a noise=drop=lt(mod(n\\,100)\\,2)", 48000, false},
      {"joined", "-f concat -safe 0 -i " + folder / "joins.txt", "", 48000, false},
  };
  std::map<std::string, std::vector<int64_t>> served;
  std::vector<double> steadyBeeps;
  for (const auto &[name, from, options, rate, whole, beepsInPlace] : films) {
    const std::string source = from.empty() ? steady : folder / (name + ".mp4");
    if (from.starts_with("-"))
      ffmpeg(from + " -c copy", {source});
    else if (!from.empty())
      ffmpeg("-i " + from + " -c copy " + options, {source});
    const Veskrun server(source);
    const auto [alone, inOrder] = segmentsAloneAndInOrder(server.playlist());
    EXPECT_TRUE(inOrder == alone) << name << ": segments differ on one connection and on their own";

    const std::string file = folder / "served.ts";
    writeFile(file, alone);
    const std::vector<int64_t> times = served[name] = audioTimes(file);
    if (whole) {
      EXPECT_EQ(times.size(), audioTimes(source).size()) << name;
    }
    // In frames on the grid, from one frame to the next.
    std::map<int64_t, size_t> steps;
    const auto place = [&](int64_t pts) { return std::llround(static_cast<double>(pts) * rate / 90000 / 1024); };
    for (size_t frame = 1; frame < times.size(); ++frame) ++steps[place(times[frame]) - place(times[frame - 1])];
    EXPECT_EQ(steps, (std::map<int64_t, size_t>{{1, times.size() - 1}})) << name << ": how many steps of each length";

    const double frame = 1024 / rate;
    const auto end = [](const std::string &file) { return lastTime(file, 'a').value() - firstTime(file, 'v'); };
    // Or it goes on in silence to the end of the last picture, of a tenth of a second.
    const double picturesEnd = lastTime(file, 'v').value() + 0.1 - firstTime(file, 'v');
    EXPECT_NEAR(end(file), std::max(end(source), picturesEnd - frame), 1.5 * frame)
        << name << ": where the sound ends beside the picture";
    const std::vector<double> beeps = beepsOf(file);
    if (name == "steady") steadyBeeps = beeps;
    if (!beepsInPlace) continue;
    // A film cut short has the first of them.
    EXPECT_THAT(beeps.size(), testing::AllOf(testing::Gt(20u), testing::Le(steadyBeeps.size()))) << name;
    for (size_t beep = 0; beep < std::min(beeps.size(), steadyBeeps.size()); ++beep)
      EXPECT_NEAR(beeps[beep], steadyBeeps[beep], 1.5 * frame) << name << ": beep " << beep;
  }
  std::vector<size_t> moved;
  for (size_t frame = 0; frame < served["steady"].size(); ++frame)
    if (served["late"].at(frame) != served["steady"][frame]) moved.push_back(frame);
  EXPECT_THAT(moved, testing::IsSubsetOf({100u})) << "frames that a late one moved";
}

TEST(Playback, OffersHevcOnlyWhenAskedFor) {
  const TempDir folder;
  const std::string source =
      makeClip(folder / "hevc.mp4", 3, "-c:v libx265 -preset ultrafast -x265-params keyint=25:log-level=0 -c:a aac");
  const Veskrun server(source);
  EXPECT_THAT(fetch(server.playlist()).body, Not(HasSubstr("hev1")));
  EXPECT_THAT(fetch(server.playlist() + "?video=0").body, HasSubstr("hev1"));
  expectSameMedia(server.playlist() + "?video=0", source, folder);
}

TEST(Playback, CutsAVariantOfSoundAloneWhereItsSoundIs) {
  const TempDir folder;
  const std::string source = folder / "short pictures.mp4";
  ffmpeg("-f lavfi -i testsrc=s=160x90:r=25:d=0.5 -f lavfi -i sine=r=48000:d=3 -c:v libx265 -preset ultrafast "
         "-x265-params log-level=0 -c:a aac",
         {source});
  const Veskrun server(source);
  // Without HEVC, the variant carries the sound alone.
  const std::vector<double> durations = segmentDurations(server.playlist());
  EXPECT_NEAR(std::accumulate(durations.begin(), durations.end(), 0.0), 3, 0.03);
  const std::string served = download(server.playlist(), folder / "served.ts");
  EXPECT_EQ(frameDigests(served, 'a'), frameDigests(source, 'a', "-ignore_editlist 1"));
}

TEST(Playback, ReadsARemoteFileInOneForwardTransfer) {
  const TempDir folder;
  const std::string source =
      makeClip(folder / "film.mp4", 10, "-vf noise=alls=99:allf=t -qp 30 -preset ultrafast -g 25");
  const Nginx origin(folder.path());
  const Veskrun server(origin.url("/film.mp4"));
  EXPECT_EQ(frameDigests(server.playlist(), 'v'), frameDigests(source, 'v'));
  EXPECT_THAT(origin.requests(), testing::SizeIs(testing::Le(5)))
      << "its size, its start, two for its index, its media";
}

TEST(Playback, IndexesARemoteFileWithoutDownloadingIt) {
  const TempDir folder;
  const std::string source =
      makeClip(folder / "film.mp4", 10,
               "-vf noise=alls=99:allf=t -qp 30 -preset ultrafast -g 25 -movflags frag_keyframe+empty_moov");
  // Opening starts a transfer, which would fill the socket's large buffers before it can be ended.
  const Nginx origin(folder.path(), {.server = "sendfile off; limit_rate_after 100k; limit_rate 100k;"});
  const Veskrun server(origin.url("/film.mp4"));
  size_t sent = 0;
  for (const std::string &request : origin.requests()) sent += std::stoul(split(request, ' ').back());
  EXPECT_LT(sent, readFile(source).size() / 10);
  EXPECT_EQ(segmentUrls(server.playlist()).size(), 5u);
}

TEST(Playback, LibVlcPlaysToTheEnd) {
  const TempDir folder;
  const std::string source = makeClip(folder / "film.mp4", 5), copy = folder / "copy.mp4";
  const Veskrun server(source);
  outputOf(python(R"(
import ctypes, sys, time
vlc = ctypes.CDLL('libvlc.so.5')
def call(name, *arguments):
    function = getattr(vlc, 'libvlc_' + name)
    function.restype = ctypes.c_void_p
    return ctypes.c_void_p(function(*arguments))
media = call('media_new_location', call('new', 0, None), sys.argv[1].encode())
call('media_add_option', media, (':sout=#std{access=file,mux=mp4,dst=%s}' % sys.argv[2]).encode())
player = call('media_player_new_from_media', media)
call('media_player_play', player)
ENDED = 6
while vlc.libvlc_media_player_get_state(player) < ENDED:
    time.sleep(0.02)
call('media_player_stop', player)
call('media_player_release', player)
)",
                  {server.playlist(), copy}));
  // Its packetizer holds back the last picture or two.
  const std::vector<std::string> played = frameDigests(copy, 'v', "-ignore_editlist 1");
  EXPECT_GE(played.size(), 120u);
  EXPECT_THAT(played, testing::IsSubsetOf(frameDigests(source, 'v')));
}

/// libVLC plays films whose sound lacks frames, is joined from clips, or opens with a frame that the muxer stretched,
/// to the end: from the start, four times as fast, and from 5, 2, 1 and 0.3 s before the end.
TEST(Playback, LibVlcPlaysFilmsWhoseSoundLacksFramesToTheEnd) {
  const TempDir folder;
  const std::string clip = makeClip(folder / "clip.mp4", 6), lacking = folder / "lacking.mp4";
  const std::string steady = makeClip(folder / "steady.mp4", 20);
  ffmpeg("-i " + steady + " -c copy -bsf:a noise=drop=not(mod(n\\,50))", {lacking});
  writeFile(folder / "clips.txt", "file 'clip.mp4'\nfile 'clip.mp4'\nfile 'clip.mp4'\n");
  ffmpeg("-f concat -safe 0 -i " + folder / "clips.txt" + " -c copy", {folder / "joined.mp4"});
  ffmpeg("-i " + steady + " -c copy -movflags frag_keyframe+empty_moov", {folder / "fragmented.mp4"});
  for (const std::string &source : {lacking, folder / "joined.mp4", folder / "fragmented.mp4"}) {
    const Veskrun server(source);
    const std::string played = outputOf(python(R"(
import ctypes, sys, time
vlc = ctypes.CDLL('libvlc.so.5')
def call(name, *arguments, kind=ctypes.c_void_p):
    function = getattr(vlc, 'libvlc_' + name)
    function.restype = kind
    return function(*arguments)
options = (ctypes.c_char_p * 3)(b'--vout=dummy', b'--aout=dummy', b'--no-video-title-show')
instance = ctypes.c_void_p(call('new', 3, options))
ENDED, ERROR = 6, 7
for before in [None, 5, 2, 1, 0.3]:
    media = ctypes.c_void_p(call('media_new_location', instance, sys.argv[1].encode()))
    player = ctypes.c_void_p(call('media_player_new_from_media', media))
    call('media_player_play', player)
    length = 0
    while length <= 0:
        time.sleep(0.02)
        length = call('media_player_get_length', player, kind=ctypes.c_int64)
    if before is None:
        call('media_player_set_rate', player, ctypes.c_float(4))
    else:
        call('media_player_set_time', player, ctypes.c_int64(int(length - before * 1000)))
    deadline = time.monotonic() + 60
    while call('media_player_get_state', player, kind=ctypes.c_int) < ENDED and time.monotonic() < deadline:
        time.sleep(0.02)
    state = call('media_player_get_state', player, kind=ctypes.c_int)
    print('from', 'the start' if before is None else before, 'ended' if state == ENDED else 'stuck in %d' % state)
    call('media_player_stop', player)
    call('media_player_release', player)
    call('media_release', media)
)",
                                               {server.playlist()}));
    EXPECT_EQ(played, "from the start ended\nfrom 5 ended\nfrom 2 ended\nfrom 1 ended\nfrom 0.3 ended\n") << source;
  }
}

} // namespace
