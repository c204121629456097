/*
 * Checks the text HLS::addMasterManifest writes for tracks of chosen codecs, sizes, rates and key
 * spacing. Tests add their tracks first, since the order of adding gives the numbers in the URIs,
 * then adjust `request` and call write(). Some compare exact text; others read attributes back
 * through python3-m3u8.
 */
#include "playlist_fixture.h"

using testing::EndsWith;
using testing::HasSubstr;

namespace {

class MasterPlaylist : public Playlist {
protected:
  // Puts keys at 0 to 43,700 ms, so fragments 0 to 19 exist and the last has run for 500 ms.
  static constexpr uint64_t kLastMs = 19 * kFragmentMs + 500;

  void addVideo(uint64_t keyEveryMs = kFragmentMs, uint64_t lastMs = kLastMs) {
    const size_t track = addTrack("video", "H264", lastMs, 0, keyEveryMs);
    // The bytes 64 00 1f near the start are what CODECS must show as avc1.64001f.
    meta.setInit(track, Testing::fromHex("0164001f ff e1 0004 6764001f 01 0004 68ce3c80"));
    meta.setWidth(track, 1280);
    meta.setHeight(track, 720);
    meta.setFpks(track, 29970);
    meta.setBps(track, 250000);
  }

  void addOther(const char *type, const char *codec, const char *language, uint64_t rate) {
    const size_t track = addTrack(type, codec, kLastMs);
    meta.setLang(track, language);
    meta.setBps(track, rate);
  }

  std::string write() {
    // Writing begins at position 0, so the playlist overwrites this text instead of following it.
    std::stringstream out("stale");
    HLS::addMasterManifest(out, meta, tracks, request);
    return out.str();
  }

  HLS::MasterData request;
};

} // namespace

TEST_F(MasterPlaylist, AudioIsARenditionOrMuxedIn) {
  meta.setLive(true);
  addVideo();
  addOther("audio", "AAC", "", 16000);
  const std::string head = "#EXTM3U\r\n#EXT-X-INDEPENDENT-SEGMENTS\r\n";
  // Rates are set in bytes a second: (250,000 + 16,000) * 8 = 2,128,000 bits, expected 1.3 times
  // over as the peak and 1.1 times as the average.
  const std::string variant = "CODECS=\"avc1.64001f,mp4a.40.2\",RESOLUTION=1280x720,FRAME-RATE=29.97,BANDWIDTH=2766400,"
                              "AVERAGE-BANDWIDTH=2340800\r\n";
  EXPECT_EQ(write(), head +
                         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",LANGUAGE=\"und-1\",NAME=\"AAC-1\",URI=\"1/"
                         "index.m3u8?mTrack=0&iMsn=14\"\r\n"
                         "#EXT-X-STREAM-INF:AUDIO=\"aud\"," +
                         variant + "0/index.m3u8?mTrack=0&iMsn=14\r\n");
  // Replaces the whole request. The audio now loses its rendition line and shares the video's
  // path, 0_1.
  request = {.muxSingleAudio = true, .userAgent = "(Intel Mac OS X)"};
  EXPECT_EQ(write(), head + "#EXT-X-STREAM-INF:" + variant + "0_1/index.m3u8?mTrack=0&iMsn=17\r\n");
  request.noLLHLS = true;
  EXPECT_THAT(write(), EndsWith("&iMsn=10&llhls=0\r\n"));
}

TEST_F(MasterPlaylist, AlignedVideoTracksFormAGroup) {
  addVideo();
  addVideo();
  // Keys every 1,700 ms do not fall on the 2,300 ms grid of track 0, so this track gets a note and
  // no variant.
  addVideo(1700);
  // The quote and newline would break the attribute and its line; only the x may reach the name.
  addOther("meta", "subtitle", "\"\nx", 10);
  request.token = "x\"y";
  const std::string playlist = write();
  EXPECT_THAT(playlist,
              HasSubstr("## NOTE: Track 2 is available, but ignored because it is not aligned with track 0.\r\n"));
  EXPECT_EQ(parsed(playlist, "[(m.group_id, m.name) for m in p.media], [(v.uri, v.stream_info.subtitles, "
                             "v.stream_info.frame_rate) for v in p.playlists]"),
            "[('vid-1280x720', 'H264-0'), ('vid-1280x720', 'H264-1'), ('sub', 'subtitle-x')] "
            "[('0/index.m3u8?mTrack=0&iMsn=0&tkn=x%22y', 'sub', 29.97), ('1/index.m3u8?mTrack=0&iMsn=0&tkn=x%22y', "
            "'sub', 29.97)]");
}

TEST_F(MasterPlaylist, WithoutVideoEachAudioTrackIsAVariant) {
  addOther("audio", "AAC", "eng", 16000);
  // A rate of 0 must still give a bandwidth above 0.
  addOther("audio", "AAC", "fra", 0);
  EXPECT_EQ(parsed(write(), "len(p.media), [(v.stream_info.codecs, v.stream_info.bandwidth) for v in p.playlists]"),
            "0 [('mp4a.40.2', 166400), ('mp4a.40.2', 52)]");
}

TEST_F(MasterPlaylist, AStreamThatHasJustBegunStartsAtItsFirstFragment) {
  meta.setLive(true);
  addVideo(kFragmentMs, 300);
  EXPECT_EQ(HLS::getInitFragment(meta, request), 0u);
}
