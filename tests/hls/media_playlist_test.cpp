/*
 * Checks the media playlist of track 0, from its opening tags to its rendition reports. Tests lay
 * down frames up to a chosen last time, which decides how many fragments and 500 ms parts are
 * complete, then write and compare. `request` persists between writes within a test, while the
 * directives are given anew with each one.
 */
#include "playlist_fixture.h"

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

class MediaPlaylist : public Playlist {
protected:
  std::string write(const HLS::HlsSpecData &directives = {}) {
    const KXSC::Fragments fragments(meta.fragments(0));
    const KXSC::Keys keys = meta.getKeys(0);
    std::stringstream out;
    HLS::FragmentData range;
    // Fills `range`, which the three writers below read, so it must come first; they then append
    // in playlist order.
    HLS::populateFragmentData(meta, tracks, range, request, fragments, keys);
    HLS::addStartingMetaTags(out, range, request, directives);
    HLS::addMediaFragments(out, meta, range, request, fragments, keys);
    HLS::addEndingTags(out, meta, tracks, range, request);
    return out.str();
  }

  void addVideoAndAudio(uint64_t lastMs) {
    // The video must come first: write() lists track 0, and the audio appears only as the
    // rendition report for track 1.
    addTrack("video", "H264", lastMs);
    addTrack("audio", "AAC", lastMs);
  }

  // The boot time is in ms, 2001-09-09T01:46:40Z; a fragment at 23,000 ms is therefore dated
  // 01:47:03.
  HLS::TrackData request{.isLive = true,
                         .markIndependent = true,
                         .segmentExt = ".ts",
                         .targetDuration = 3,
                         .systemBoot = 1'000'000'000'000};
};

} // namespace

TEST_F(MediaPlaylist, OnDemandListsEveryFragmentFromZero) {
  // Keys fall at 7,000, 9,300 and 11,600 ms. Names count from the first, so the third fragment is
  // chunk_4600, and it ends 900 ms later with the last frame.
  addTrack("video", "H264", 7000 + 2 * kFragmentMs + 900, 7000);
  // Left raw, the token's line break would start a line of its own in the playlist, so it must
  // come out percent-encoded.
  request = {.segmentExt = ".m4s", .token = "a\"\r\n#b", .targetDuration = 3, .urlPrefix = "/v/"};
  const std::string playlist = write();
  EXPECT_EQ(parsed(playlist, "p.is_endlist, p.media_sequence, [s.duration for s in p.segments], "
                             "p.segments[2].init_section.uri, p.segments[2].uri"),
            "True 0 [2.3, 2.3, 0.9] /v/init.m4s?tkn=a%22%0d%0a%23b "
            "/v/chunk_4600.m4s?msn=2&mTrack=0&dur=900&tkn=a%22%0d%0a%23b");
  EXPECT_THAT(playlist, Not(HasSubstr("PART")));
}

TEST_F(MediaPlaylist, LiveListsPartsNearTheEdge) {
  // Fragment 11 starts at 25,300 ms and holds 1,300 ms: parts 0 and 1 are whole, and part 2 is
  // only hinted at. A finished fragment of 2,300 ms has four parts of 500 ms and one of 300.
  addVideoAndAudio(11 * kFragmentMs + 1300);
  const std::string playlist = write();
  EXPECT_EQ(parsed(playlist, "p.media_sequence, p.server_control.can_skip_until, p.part_inf.part_target, [len(s.parts) "
                             "for s in p.segments]"),
            "2 18.0 0.504 [0, 0, 0, 0, 0, 0, 5, 5, 5, 2]");
  EXPECT_THAT(playlist,
              EndsWith("#EXT-X-PART:DURATION=0.300,URI=\"chunk_23000.4.ts?msn=10&mTrack=0&dur=300\"\r\n"
                       "#EXTINF:2.300,\r\n#EXT-X-PROGRAM-DATE-TIME:2001-09-09T01:47:03.000Z\r\n"
                       "chunk_23000.ts?msn=10&mTrack=0&dur=2300\r\n"
                       "#EXT-X-PART:DURATION=0.500,URI=\"chunk_25300.0.ts?msn=11&mTrack=0&dur=500\",INDEPENDENT=YES\r\n"
                       "#EXT-X-PART:DURATION=0.500,URI=\"chunk_25300.1.ts?msn=11&mTrack=0&dur=500\"\r\n"
                       "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"chunk_25300.2.ts?msn=11&mTrack=0&dur=500\"\r\n"
                       "#EXT-X-RENDITION-REPORT:URI=\"1/index.m3u8\",LAST-MSN=11,LAST-PART=1\r\n"));
  // Skipping leaves the media sequence at 2; with two segments skipped, the first one listed is 4,
  // at 4 * 2,300 = 9,200 ms.
  EXPECT_EQ(
      parsed(write({.hlsSkip = "YES"}), "p.version, p.media_sequence, p.skip.skipped_segments, p.segments[0].uri"),
      "9 2 2 chunk_9200.ts?msn=4&mTrack=0&dur=2300");
  request.noLLHLS = true;
  EXPECT_THAT(write(), testing::AllOf(Not(HasSubstr("PART")), EndsWith("?msn=10&mTrack=0&dur=2300\r\n")));
}

TEST_F(MediaPlaylist, TheLiveStartStaysWithinTheFragments) {
  // Fragment 11 has only 200 ms and no whole part, so the report names the last part of fragment
  // 10 whatever the start.
  addVideoAndAudio(11 * kFragmentMs + 200);
  const struct {
    // The huge values must not wrap: as a limit it leaves the start at 2, and as a first fragment
    // it stops at 11, the newest.
    uint64_t initialMsn, listLimit;
    const char *start;
  } cases[] = {{5, 0, "5"}, {0, 6, "8"}, {0, UINT64_MAX, "2"}, {UINT64_MAX, 0, "11"}};
  for (const auto &c : cases) {
    request.initialMsn = c.initialMsn;
    request.listLimit = c.listLimit;
    const std::string playlist = write({.hlsSkip = "YES"});
    EXPECT_THAT(playlist, HasSubstr(std::string("#EXT-X-MEDIA-SEQUENCE:") + c.start + "\r\n"));
    EXPECT_THAT(playlist, EndsWith("LAST-MSN=10,LAST-PART=4\r\n"));
  }
}

TEST_F(MediaPlaylist, AStreamThatHasJustBegunReportsNothingBelowZero) {
  // No part is whole and no fragment precedes this one, so stepping back as above would pass below
  // 0.
  addVideoAndAudio(200);
  EXPECT_THAT(write(), EndsWith("LAST-MSN=0,LAST-PART=0\r\n"));
}
