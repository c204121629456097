/*
 * Compares the media section that SDP::mediaDescription writes for a track with the lines expected
 * for its codec. Each case describes a track, addTrack puts it into an empty Meta, and the text
 * must match whole, including the order of its lines.
 */
#include "fixtures.h"

#include "rtp/nal_units.h"
#include "rtp/sdp_description.h"

using namespace Testing;

namespace {

TEST(SdpDescription, WritesTheSectionOfEachCodec) {
  const auto video = [](const char *codec, const std::string &init, uint64_t fpks) {
    return KXSC::TrackMetadata{
        .type = "video", .codec = codec, .init = init, .width = 1280, .height = 720, .fpks = fpks};
  };
  // No type is set, so the section must be recognised as audio from the codec. The sample size of
  // 24 shows up for PCM alone, as L24.
  const auto audio = [](const char *codec, uint64_t rate, uint8_t channels, const std::string &init = "") {
    return KXSC::TrackMetadata{.codec = codec, .init = init, .rate = rate, .size = 24, .channels = channels};
  };
  const std::string clip = "a=cliprect:0,0,720,1280", control = "a=control:track0";
  // Frame rates are in thousandths, so 29970 is written as 29.97. The AV1 bytes 28 8c hold profile
  // 1 (001), level 8 (01000) and tier 1 (the top bit). Opus is always announced as 48000/2,
  // whatever the track says. ALAW has the fixed type 8 only at 8000 Hz mono, and otherwise needs
  // type 101 with an rtpmap line. A codec without a mapping gives no text at all.
  const std::pair<KXSC::TrackMetadata, Strings> cases[] = {
      {video("H264", RTP::makeAvcc(fromHex("674d400a"), kPps), 29970),
       {"m=video 9 RTP/AVP 97", "a=rtpmap:97 H264/90000", clip, "a=framesize:97 1280-720",
        "a=fmtp:97 packetization-mode=1;profile-level-id=4dE00a;sprop-parameter-sets=Z01ACg==,aO+Pyw==",
        "a=framerate:29.97", control}},
      {video("HEVC", "", 0),
       {"m=video 9 RTP/AVP 104", "a=rtpmap:104 H265/90000", clip, "a=framesize:104 1280-720",
        "a=fmtp:104 sprop-vps=; sprop-sps=; sprop-pps=", "a=framerate:0", control}},
      {video("AV1", fromHex("81288c"), 23976),
       {"m=video 9 RTP/AVP 106", "a=rtpmap:106 AV1/90000", clip, "a=framesize:106 1280-720", "a=framerate:23.976",
        control, "a=fmtp:106 profile=1; level-idx=8; tier=1;"}},
      {video("MPEG2", "", 25000), {"m=video 9 RTP/AVP 32", clip, "a=framesize:32 1280-720", "a=framerate:25", control}},
      {video("theora", "", 0), {}},
      {audio("AAC", 48000, 2, fromHex("1190")),
       {"m=audio 9 RTP/AVP 96", "a=rtpmap:96 mpeg4-generic/48000/2",
        "a=fmtp:96 streamtype=5; profile-level-id=15; config=1190; mode=AAC-hbr; SizeLength=13; IndexLength=3; "
        "IndexDeltaLength=3;",
        control}},
      {audio("opus", 16000, 1), {"m=audio 9 RTP/AVP 102", "a=rtpmap:102 opus/48000/2", control}},
      {audio("ALAW", 8000, 1), {"m=audio 9 RTP/AVP 8", control}},
      {audio("ALAW", 16000, 1), {"m=audio 9 RTP/AVP 101", "a=rtpmap:101 PCMA/16000/1", control}},
      {audio("PCM", 44100, 2), {"m=audio 9 RTP/AVP 103", "a=rtpmap:103 L24/44100/2", control}}};
  for (const auto &[track, lines] : cases) {
    KXSC::Meta meta;
    // The new Meta makes each track number 0, hence "track0". Only the address of the Meta is
    // taken here, so the track is in place by the time the description is written, in whatever
    // order the arguments are evaluated.
    EXPECT_EQ(SDP::mediaDescription(&meta, addTrack(meta, track), 9), sdpOf(lines));
  }
}

} // namespace
