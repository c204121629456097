/*
 * Builds a stream of seven tracks and checks which of them a selector, a sort order or a client's
 * capabilities choose. The fixture describes the tracks anew for each test, and some tests then
 * change its metadata before they ask. pick() resolves one selector among all valid tracks, while
 * select() weighs a whole query against capabilities written as JSON. Both return the chosen
 * indices run together, so "02" stands for tracks 0 and 2. The expected digits hang on the bit
 * rates, sizes and languages set in the constructor, so a change there shifts the tables below.
 */
#include "stream/kxsc_meta.h"
#include "stream/track_selection.h"
#include "support/log.h"
#include "support/media.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using Testing::logOf;

// Readable only while every index has one digit, which holds for the fixture's tracks 0 to 6.
std::string digits(const auto &tracks) {
  std::string text;
  for (const size_t track : tracks) text += std::to_string(track);
  return text;
}

class TrackSelection : public testing::Test {
protected:
  TrackSelection() {
    add("video", "H264", "und", 200'000, 1920, 1080);
    add("video", "H264", "und", 100'000, 640, 360);
    add("video", "HEVC", "und", 100'000, 1280, 720);
    add("audio", "AAC", "eng", 100, 2, 48000);
    add("audio", "AAC", "fra", 200, 6, 44100);
    add("audio", "MP3", "eng", 300, 1, 44100);
    add("meta", "subtitle", "eng", 0, 0, 0);
    // Track 1 becomes a derivative of track 0, which is why "source" picks only 0 and 2 of the
    // video tracks.
    meta.setSourceTrack(1, 0);
  }

  /// `a` and `b` are the picture's size, or the channels and the sample rate. Track 0 has B-frames.
  void add(const std::string &type, const char *codec, const char *language, uint64_t bps, uint32_t a, uint32_t b) {
    const size_t track = meta.addTrack();
    meta.setType(track, type);
    meta.setCodec(track, codec);
    meta.setLang(track, language);
    // IDs differ from indices, so that a selector that mixes them up shows: "I11" is track 1.
    meta.setID(track, 10 + track);
    // Four frames, 40 ms apart, the first a keyframe. Only track 0 gets offsets other than zero,
    // and these mark it as having B-frames.
    for (const uint64_t frame : {0, 1, 2, 3})
      meta.update(60'000 + frame * 40, track ? 0 : frame * 40, track, 10, 0, !frame);
    meta.setBps(track, bps);
    if (type == "video") {
      meta.setWidth(track, a);
      meta.setHeight(track, b);
    } else {
      meta.setChannels(track, a);
      meta.setRate(track, b);
    }
  }

  std::string pick(const std::string &type, const std::string &selector) const {
    return digits(Util::pickTracks(meta, meta.getValidTracks(), type, selector));
  }

  std::string select(const std::string &capa, const std::string &query = "", const std::string &agent = "") const {
    return digits(Util::wouldSelect(meta, query, JSON::fromString(capa), agent));
  }

  KXSC::Meta meta;
};

TEST_F(TrackSelection, UnderstandsEveryFormOfSelector) {
  // Rates are stored in bytes per second but selected in bits: track 4, with 200, passes
  // "max<1600bps" and fails "max<1599bps". When nothing is low enough, as with "max<700bps", the
  // lowest track is taken. For "2000bps", tracks 4 and 5 are equally near with 1600 and 2400, and
  // 4 is picked. A part that starts with "|" narrows what the parts before it chose: "eng" gives
  // 3, 5 and 6, and "|highbps" leaves 5; with nothing before it, the result is empty.
  const char *const cases[][3] = {{"", "none", ""},
                                  {"", "-1", ""},
                                  {"audio", "3", "3"},
                                  {"", "003", ""},
                                  {"subtitle", "6", "6"},
                                  {"audio", "I11", "1"},
                                  {"video", "*", "012"},
                                  {"audio", "first", "3"},
                                  {"audio", "LAST", "5"},
                                  {"video", "source", "02"},
                                  {"", "maxbps", "0"},
                                  {"meta", "highbps", ""},
                                  {"video", "lowbps", "1"},
                                  {"audio", "<1kbps", "3"},
                                  {"", ">1.5mbps", "0"},
                                  {"", ">1280x720", "0"},
                                  {"video", "<1280x720", "1"},
                                  {"audio", "max<1600bps", "4"},
                                  {"audio", "max<1599bps", "3"},
                                  {"audio", "max<700bps", "3"},
                                  {"audio", "2000bps", "4"},
                                  {"", "surround", "4"},
                                  {"", "mono", "5"},
                                  {"", "stereo", "3"},
                                  {"", "6ch", "4"},
                                  {"", "0ch", ""},
                                  {"video", "stereo", ""},
                                  {"", "bframes", "0"},
                                  {"", "bestres", "0"},
                                  {"", "lowres", "3"},
                                  {"video", "minres", "1"},
                                  {"", "~1000x700", "2"},
                                  {"audio", "EN", "35"},
                                  {"", "xx", "012"},
                                  {"", "aac", "34"},
                                  {"", "1080P", "0"},
                                  {"", "640x360", "1"},
                                  {"audio", "fra, eng", "4"},
                                  {"audio", "all,!eng", "4"},
                                  {"audio", "|eng", ""},
                                  {"", "eng,|highbps,", "5"},
                                  {"", "<", ""},
                                  {"", "99999999999999999999999bps", ""}};
  for (const auto &[type, selector, tracks] : cases) EXPECT_EQ(pick(type, selector), tracks) << type << '=' << selector;

  EXPECT_EQ(digits(Util::pickTracks(meta, {0}, "", "4,i15")), "4") << "only an index bypasses the candidates";
  // The index is parsed as unsigned 64 bits, so -2 wraps to 2^64 - 2. Only -1 means no track, and
  // logs nothing here about a missing one.
  EXPECT_THAT(logOf([&] { EXPECT_EQ(pick("", "-2"), ""); }), HasSubstr("Track 18446744073709551614 does not exist"));
  EXPECT_THAT(logOf([&] { EXPECT_EQ(pick("audio", "1"), ""); }), HasSubstr("Track 1 is not audio (video/H264)"));
}

TEST_F(TrackSelection, FindsMonochromeVideo) {
  const Testing::TempDir folder;
  for (const size_t track : {0, 1}) {
    const std::string format = track ? "gray" : "yuv420p";
    const std::string file =
        Testing::readFile(Testing::makeClip(folder / (format + ".mp4"), 0.1, "-an -c:v libx264 -pix_fmt " + format));
    // The decoder's configuration starts right after the box's type "avcC". The pixel format is
    // read from it, as nothing else here tells track 1 from a colour track.
    meta.setInit(track, file.substr(file.rfind("avcC") + 4, 200));
  }
  EXPECT_EQ(pick("video", "mono"), "1");
}

TEST_F(TrackSelection, SortsInEveryOrder) {
  // Equal tracks keep the same order in both directions: 2 comes before 1 at the same bit rate,
  // and 4 before 5 at the same sample rate.
  const char *const cases[][2] = {{"bps_lth", "6345210"}, {"bps_htl", "0215436"}, {"id_lth", "0123456"},
                                  {"id_htl", "6543210"},  {"res_lth", "6453120"}, {"res_htl", "0213456"}};
  // The stale entry 9 shows that sorting replaces the list's contents rather than adding to them.
  std::list<size_t> sorted{9};
  for (const auto &[option, order] : cases) {
    Util::sortTracks(meta.getValidTracks(), meta, *Util::parseTrackSortOrder(option), sorted);
    EXPECT_EQ(digits(sorted), order) << option;
  }
  Util::sortTracks({0, 1, 2}, meta, Util::SortDefault, sorted);
  EXPECT_EQ(digits(sorted), "021");
  EXPECT_FALSE(Util::parseTrackSortOrder("best"));
}

TEST_F(TrackSelection, FillsTheBestGroupAroundTheClientsChoice) {
  // The choice within a codec list depends on this global: with the highest index first, H264 or
  // HEVC yields track 2 and AAC yields track 4.
  Util::defaultTrackSortOrder = Util::SortHighestIndexFirst;
  // Each inner list of codecs is one place to fill, and "+" takes every match instead of one. The
  // group that fills the most places wins, and the first of equals: H264 with MP3 beats HEVC with
  // MP3. A track the client asked for weighs more, so "audio=fra" moves the choice to the group
  // with AAC although both groups fill two places. A requested track that fits no place is not
  // replaced: "audio=5" leaves only the video. Asking for B-frames outright overrides "nobframes".
  const char *const cases[][3] = {
      {"null", "", "0123456"},
      {"null", "audio=!eng&video=none&subtitle=-1", "4"},
      {R"({"methods":[{"nobframes":1}]})", "meta=none", "12345"},
      {R"({"codecs":[null]})", "video=0", ""},
      {R"({"codecs":[[["H264","HEVC"],["AAC"]]]})", "", "24"},
      {R"({"codecs":[[["H264","HEVC"],["AAC"]]]})", "video=0&audio=5", "0"},
      {R"({"codecs":[[["+H264"],["*"]]]})", "", "01"},
      {R"({"codecs":[[["@video"],["@+audio"]]]})", "audio=eng", "235"},
      {R"({"codecs":[[["VP8"],["AAC"]],[["H264"],["MP3"]],[["HEVC"],["MP3"]]]})", "", "15"},
      {R"({"codecs":[[["H264"],["MP3"],["subtitle"]],[["HEVC"],["AAC"]]]})", "audio=fra", "24"},
      {R"({"codecs":[[["+H264"]]],"methods":[{},{"nobframes":true}]})", "", "1"},
      {R"({"codecs":[[["+H264"]]],"methods":[{"nobframes":true}]})", "video=bframes", "0"}};
  for (const auto &[capa, query, tracks] : cases) EXPECT_EQ(select(capa, query), tracks) << capa << ' ' << query;
}

TEST_F(TrackSelection, WithholdsCodecsFromUserAgents) {
  // The rules of a codec apply in order, so a later whitelist lifts an earlier blacklist: an
  // iPhone whose agent starts with "Mozilla/" gets MP3 back. A blacklist without a list is for
  // every named client. The whitelist "TV" is plain text and not a list, so it lifts nothing and
  // TV stays without AAC.
  const std::string capa = R"({"codecs":[[["+HEVC"],["+H264"],["+AAC"],["+MP3"]]], "exceptions":{
      "codec:HEVC":[["blacklist"]], "codec:MP3":[["blacklist",["Mozilla/"]],["whitelist",["iPad","iPhone"]]],
      "codec:AAC":[["blacklist_except",["Mozilla/","VLC"]],["whitelist","TV"],[]]}})";
  const char *const cases[][2] = {
      {"", "012345"}, {"Mozilla/5.0", "0134"}, {"Mozilla/5.0 (iPhone)", "01345"}, {"VLC", "01345"}, {"TV", "015"}};
  for (const auto &[agent, tracks] : cases) EXPECT_EQ(select(capa, "", agent), tracks) << agent;
  // A client that no list names meets only the rules for all: as a player, and unlike one that gives no agent.
  const std::map<std::string, std::string> unasked;
  EXPECT_EQ(digits(Util::wouldSelect(meta, unasked, JSON::fromString(capa), Util::Client::unnamed())), "015");
  // A selector by codec respects the exception, while an explicit index, as in the next line, gets
  // past it.
  EXPECT_EQ(select(capa, "video=hevc&audio=none", "VLC"), "");
  EXPECT_EQ(select(capa, "video=2&audio=none", "VLC"), "2");
}

TEST_F(TrackSelection, LeavesOutUnknownEncryptionAndLaggingTracks) {
  meta.setSourceTrack(1, KXSC::kNoTrack); // An encrypted copy would hide its source.
  meta.setEncryption(0, "CTR128:00ff");
  meta.setEncryption(1, "cbcs/more");
  meta.setEncryption(2, "CBC128:5ec2e7");
  // Only the part before ":" or "/" is compared with the supported methods, so "cbcs/more" counts
  // as cbcs.
  const std::string log = logOf([&] { EXPECT_EQ(select(R"({"encryption":["CTR128","cbcs"]})"), "013456"); });
  EXPECT_THAT(log, HasSubstr("Track 2 with encryption type CBC128 not supported!"));
  EXPECT_THAT(log, testing::Not(HasSubstr("5ec2e7"))); // The key stays out of the log.

  // The other tracks end at 60 120 ms, so track 3 now lags by 8 120 ms: too much for a limit of 5
  // 000, well within 100 000.
  meta.setLastms(3, 52'000);
  EXPECT_EQ(digits(Util::getSupportedTracks(meta, JSON::fromString(R"({"maxdelay":5000})"), "audio")), "45");
  EXPECT_EQ(digits(Util::getSupportedTracks(meta, JSON::fromString(R"({"maxdelay":100000})"), "audio")), "345");
}

} // namespace
