#include "output/hls_playlists.h"

#include <gmock/gmock.h>

namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;

/// A video track with a frame each second, up to `seconds`, and a key at every even one before `keysUntil`.
size_t addVideo(KXSC::Meta &meta, uint64_t seconds, uint64_t keysUntil) {
  const size_t track = meta.addTrack();
  meta.setType(track, "video");
  for (uint64_t time = 0; time <= seconds; ++time)
    meta.update(time * 1000, 0, track, 100, 0, time % 2 == 0 && time < keysUntil);
  return track;
}

TEST(HlsPlaylists, TheTargetDurationCoversALongLastSegment) {
  KXSC::Meta meta;
  const std::string longSuffix(500, 'x');
  EXPECT_THAT(
      Vesk::mediaPlaylist(meta, addVideo(meta, 11, 3), {.uriSuffix = longSuffix}),
      AllOf(HasSubstr("TARGETDURATION:11\r\n"), EndsWith("\n2000_12000.ts" + longSuffix + "\r\n#EXT-X-ENDLIST\r\n")));
}

TEST(HlsPlaylists, ASegmentLastsUntilItsLastFrameIsOver) {
  KXSC::Meta lone, film;
  const size_t picture = lone.addTrack();
  lone.setType(picture, "video");
  lone.setFpks(picture, 25000);
  lone.update(0, 0, picture, 100, 0, true);
  EXPECT_THAT(Vesk::mediaPlaylist(lone, picture, {}), EndsWith(":0.040000,\r\n0_40.ts\r\n#EXT-X-ENDLIST\r\n"));
  EXPECT_THAT(Vesk::mediaPlaylist(film, addVideo(film, 4, 5), {}),
              EndsWith(":2.000000,\r\n2000_4000.ts\r\n#EXTINF:1.000000,\r\n4000_5000.ts\r\n#EXT-X-ENDLIST\r\n"))
      << "a key on the last frame";
}

TEST(HlsPlaylists, AVariantOfSoundAloneIsCutWhereItsSoundIs) {
  KXSC::Meta meta;
  addVideo(meta, 0, 1);
  const size_t sound = meta.addTrack();
  meta.setType(sound, "audio");
  for (uint64_t time = 0; time <= 3000; time += 100) meta.update(time, 0, sound, 10, 0, true);
  EXPECT_THAT(Vesk::mediaPlaylist(meta, sound, {}),
              EndsWith(":1.900000,\r\n0_1900.ts\r\n#EXTINF:1.200000,\r\n1900_3100.ts\r\n#EXT-X-ENDLIST\r\n"));
}

TEST(HlsPlaylists, ALivePlaylistSlidesAndHasNoEnd) {
  KXSC::Meta meta("live");
  const size_t track = addVideo(meta, 39, 39);
  meta.setLive(true);
  for (const auto &[limit, start] : {std::pair(0, "2\r\n#EXTINF:2.000000,\r\n4000_"), {10, "9\r\n"}, {3, "12\r\n"}})
    EXPECT_THAT(Vesk::mediaPlaylist(meta, track, {.listLimit = static_cast<uint64_t>(limit)}),
                AllOf(HasSubstr(std::string("MEDIA-SEQUENCE:") + start), EndsWith("\n36000_38000.ts\r\n")));
}

} // namespace
