/*
 * Builds small streams in memory and checks what is derived from them: track names, JSON
 * descriptions, sound parameters, quality figures and the health report. Init data takes
 * precedence over the values handed in with a track, which remain only where it says nothing. The
 * helpers for typed tracks and regular frames come from the shared fixtures, and the encoded clips
 * are made by ffmpeg during the test.
 */
#include "kxsc_fixtures.h"
#include "support/files.h"
#include "support/media.h"

namespace KXSC {
namespace {

using testing::HasSubstr;
using namespace Testing;

/// The payload of the configuration box of a clip that ffmpeg has encoded.
std::string initDataOf(std::string_view options, std::string_view boxType) {
  const TempDir folder;
  const std::string file = readFile(makeClip(folder / "clip.mp4", 0.1, options));
  const size_t type = file.rfind(boxType);
  // A box starts with a four-byte size, just before its type, that counts both fields; taking off
  // 8 leaves the payload length.
  return file.substr(type + 4, Util::ByteReader(&file[type - 4], 4).u32() - 8);
}

TEST(MetaDescription, PicturesAreDescribedFromTheirInitData) {
  Meta meta;
  meta.addOrResumeTrack(
      {"video", "H264", "eng", initDataOf("-an -c:v libx264 -pix_fmt yuv420p -profile:v main -level 3.1", "avcC")});
  // The width of 99 contradicts the init data on purpose: the track name below must say 320x180.
  // The frame rate of 29970 per 1000 s is kept and appears as 29.97fps.
  meta.addOrResumeTrack(
      {.type = "video",
       .codec = "HEVC",
       .lang = "und",
       .init = initDataOf("-an -c:v libx265 -pix_fmt yuv420p -x265-params log-level=none:info=0", "hvcC"),
       .width = 99,
       .fpks = 29970});
  meta.update(0, 0, 0, 1, 1, true);
  // The gap of 40 ms gives the first track its 25fps, and the offset of 80 is what makes the
  // stream report `bframes`.
  meta.update(40, 80, 0, 1, 2, false);
  JSON::Value out;
  meta.toJSON(out);
  const JSON::Value avc = out["tracks"]["video_H264_320x180_25fps_eng_0"],
                    hevc = out["tracks"]["video_HEVC_320x180_29.97fps_1"];
  EXPECT_EQ(avc["h264_profile"].asString() + avc["h264_level"].asString() + avc["language"].asString(),
            "Main3.1English");
  EXPECT_THAT(avc["codecstring"].asString(), testing::StartsWith("avc1.4d"));
  EXPECT_EQ(avc["init"].type(), JSON::T_RAW);
  EXPECT_EQ(hevc["h265_profile"].asString(), "Main");
  EXPECT_FALSE(hevc.isMember("lang") || hevc.isMember("bframes") || avc.isMember("keys"));
  out.removeMember("tracks");
  EXPECT_EQ(out.toString(), R"({"bframes":1,"type":"vod","version":4,"vod":1})");
}

TEST(MetaDescription, SoundIsDescribedFromItsInitDataWhereThatSaysAnything) {
  const struct {
    const char *codec, *init;
    uint32_t rate, channels, size;
  } cases[] = {{"AAC", "1210", 44100, 2, 24},
               {"AAC", "1038", 96000, 8, 24},
               {"AAC", "1780 5DC0 08", 48000, 1, 24},
               {"AAC", "1680", 1234, 3, 24},
               {"AAC", "", 1234, 3, 24},
               {"opus", "4F70757348656164 01", 48000, 2, 16},
               {"opus", "4F70757348656164 01 06", 48000, 6, 16},
               {"FLAC", "1000 1000 000000 000000 0AC442F0", 44100, 2, 16},
               {"FLAC", "1000 1000 000000 000000 0AC442", 1234, 3, 24}};
  for (const auto &[codec, init, rate, channels, size] : cases) {
    Meta meta;
    // The values 1234, 24 and 3 are recognisable stand-bys: where a row expects them, the init
    // data did not supply that figure. Empty AAC data and a FLAC header one byte short keep all
    // three, while AAC keeps the sample size of 24 in all its rows.
    meta.addOrResumeTrack({"audio", codec, "", fromHex(init), 0, 1234, 24, 3});
    EXPECT_EQ(std::tuple(meta.getRate(0), meta.getChannels(0), meta.getSize(0)), std::tuple(rate, channels, size))
        << init;
    EXPECT_EQ(meta.getInit(0), fromHex(init));
  }
}

TEST(MetaDescription, OversizedInitDataIsCut) {
  Meta meta;
  EXPECT_THAT(logOf([&] { meta.setInit(meta.addTrack(), std::string(70000, 'x')); }),
              HasSubstr("room for 65535 bytes"));
  EXPECT_EQ(meta.getInit(0).size(), 65535u);
}

TEST(MetaDescription, QualityFallsBackOnCommonValues) {
  Meta meta;
  // Without a known size, 1920 x 1080 is assumed, and a missing frame rate adds no factor. Sound
  // falls back on 32 bits, 2 channels and 48000 Hz, times a weight for the codec.
  EXPECT_EQ(meta.getQuality(addTypedTrack(meta, "video", "H264")), 1920 * 1080 * 100u);
  EXPECT_EQ(meta.getQuality(addTypedTrack(meta, "audio", "ULAW")), 32 * 2 * 48000 * 7 / 4u);
  EXPECT_EQ(meta.getQuality(addTypedTrack(meta, "meta", "AAC")), 0u);
  EXPECT_EQ(meta.getQuality(addTypedTrack(meta, "audio", "opus")), 32 * 2 * 48000 * 40u);
  meta.setFpks(0, 50000);
  meta.setEfpks(0, 25000);
  // The effective rate of 25 wins over the nominal 50. The product is 5184000000, too large for 32
  // bits, hence the 64-bit factor.
  EXPECT_EQ(meta.getQuality(0), 1920 * 1080 * 25 * uint64_t{100});
}

TEST(MetaDescription, UnevenKeysAreReported) {
  Meta meta;
  const size_t idx = addVideo(meta, 2000);
  // Keys now lie at 0, 2000 and 5000. The first spans 50 frames and 2000 ms, the second 75 frames
  // and 3000 ms, which is 50% longer; the one at 5000 is still open and does not count.
  feedFrames(meta, idx, 2040, 5001, 5000);
  meta.setMinKeepAway(idx, 600);
  meta.setSourceTrack(addTypedTrack(meta, "meta", "JSON"), 7);
  JSON::Value health, tracks;
  meta.getHealthJSON(health);
  EXPECT_EQ(health["issues"].asString(),
            "unstable key interval (50% H264 variance)! High jitter (600ms)! HLS no audio!");
  EXPECT_EQ(health["video_H264_0x0_0fps_0"]["keys"].toString(),
            R"({"frame_ms_max":40,"frame_ms_min":40,"frames_max":75,"frames_min":50,"ms_max":3000,"ms_min":2000})");
  EXPECT_EQ(health["meta_JSON__1"]["source"].asString(), "Invalid track 7");
  // A track without keys leaves the minimum at its starting value.
  EXPECT_EQ(health["meta_JSON__1"]["keys"]["ms_min"].asInt(), UINT32_MAX);

  // A key without parts is left out of the figures.
  meta.keys(idx).set(KeyField::Parts, 0, 0);
  meta.getHealthJSON(health);
  // Only the key of 3000 ms is left to measure, so minimum and maximum agree and the interval
  // warning disappears.
  EXPECT_EQ(health["issues"].asString(), "High jitter (600ms)! HLS no audio!");
  EXPECT_EQ(health["video_H264_0x0_0fps_0"]["keys"].toString(),
            R"({"frame_ms_max":40,"frame_ms_min":40,"frames_max":75,"frames_min":75,"ms_max":3000,"ms_min":3000})");
  meta.toJSON(tracks, true, true, true);
  EXPECT_FALSE(tracks["video_H264_0x0_0fps_0"].isMember("issues"));
  EXPECT_THAT(meta.toPrettyString(), HasSubstr("  Track 1: RelAccX: 1 x "));
}

} // namespace
} // namespace KXSC
