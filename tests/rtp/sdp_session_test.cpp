/*
 * Checks how SDP::Session reads an offer. The fixture parses one offer with three sections, and
 * its tests look at what sections inherit, at their attributes and at their formats. The remaining
 * tests parse offers of their own, to see that host name lookups are limited and that malformed or
 * oversized input is refused with a message.
 */
#include "fixtures.h"

#include "rtp/sdp_session.h"

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

namespace {

// Holds deliberate oddities: a blank line in the middle, a repeated payload type, an rtpmap for a
// type that no section lists, a candidate and a feedback line cut short, and a second SSRC.
const std::string kOffer = R"(v=0
a=ice-ufrag:session
a=fingerprint:sha-256 AA:BB
a=setup:actpass

m=audio 9 UDP/TLS/RTP/SAVPF 111 8 101
a=ice-pwd:first
a=rtpmap:111 opus/48000/2
a=fmtp:101 0-15
a=extmap:1 dropped
a=candidate:1 1 udp 2130706431 192.0.2.7 5000 typ host
a=candidate:2 1 tcp 2130706431 192.0.2.7 5000
a=candidate:3
m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 96
a=ice-ufrag:own
a=fingerprint:sha-1 CC
a=recvonly
a=rtcp-mux
a=mid:v
a=framerate:29.97
a=rtpmap:96 H264/90000
a=rtpmap:97 rtx/90000
a=rtpmap:55 VP8/90000
a=fmtp:96 Profile-Level-Id=42E01f; packetization-mode=1;flag
a=fmtp:97 apt=96
a=rtcp-fb:* nack
a=rtcp-fb:96 nack pli
a=rtcp-fb:96
a=ssrc:4000000000 cname:mozilla
a=ssrc:2 cname:x
a=extmap:2 kept
m=application 9 UDP/DTLS/SCTP webrtc-datachannel
)";

class SdpSession : public testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so the tests can index the three sections without
    // checking.
    ASSERT_TRUE(session.parseSDP(kOffer));
    ASSERT_EQ(session.media.size(), 3u);
  }

  SDP::Session session;
};

TEST_F(SdpSession, SectionsInheritWhatTheyDoNotSay) {
  const auto security = [&](size_t i) {
    const SDP::Media &media = session.media[i];
    return Strings{media.iceUfrag, media.icePwd, media.setupMethod, media.fingerprintHash, media.fingerprintValue};
  };
  // The password appears only in the first section, yet the later ones get it as well: what
  // neither a section nor the session states is taken from the first section. Values of its own,
  // like the second section's user name, win.
  EXPECT_THAT(security(0), ElementsAre("session", "first", "actpass", "sha-256", "AA:BB"));
  EXPECT_THAT(security(1), ElementsAre("own", "first", "actpass", "sha-1", "CC"));
  EXPECT_EQ(security(2), security(0));
}

TEST_F(SdpSession, KeepsSectionAttributesAndCandidates) {
  const SDP::Media &video = *session.getMediaForType("video");
  // The list of types is kept as written, with the repeated 96. Of the two SSRCs the first stays,
  // and it needs all 32 unsigned bits.
  EXPECT_EQ(std::tuple(video.mediaId, video.payloadTypesText, video.ssrc, video.rtcpMux, video.rtcpReducedSize),
            std::tuple("v", "96 97 98 96", 4000000000u, true, false));
  // Rates are kept in thousandths: 29.97 becomes 29970.
  EXPECT_DOUBLE_EQ(video.frameRate, 29970);
  EXPECT_THAT(video.extmapLines, ElementsAre("a=extmap:2 kept"));
  EXPECT_TRUE(session.media[0].extmapLines.empty());
  EXPECT_TRUE(session.hasReceiveOnlyMedia() && !session.hasSendOnlyMedia());
  // The loop below would pass on an empty list, so that is ruled out first.
  ASSERT_FALSE(session.candidateAddresses.empty());
  for (const Socket::Address &address : session.candidateAddresses)
    EXPECT_THAT(address.toString(), testing::ContainsRegex("192.0.2.7.*5000"));
}

TEST_F(SdpSession, FormatsAreFoundByCodecAndHaveDefaults) {
  const SDP::MediaFormat &h264 = *session.getMediaFormatByEncodingName("video", "H264");
  // Names are lowered while values keep their case, and a parameter without "=" is stored under an
  // empty name.
  EXPECT_THAT(h264.formatParameters,
              ElementsAre(Pair("", "flag"), Pair("packetization-mode", "1"), Pair("profile-level-id", "42E01f")));
  // "nack" comes from the wildcard line, which reaches the resend format 97 too; the feedback line
  // without a value adds nothing.
  EXPECT_THAT(h264.rtcpFeedbackValues, ElementsAre("nack", "nack pli"));
  EXPECT_EQ(h264.getVideoOrAudioRate(), 90000u);
  // Found through "apt=96" in the fmtp line of 97.
  const SDP::MediaFormat *resend = session.media[1].getRetransMissionFormatForPayloadType(96);
  EXPECT_EQ(resend->payloadType, 97u);
  EXPECT_THAT(resend->rtcpFeedbackValues, ElementsAre("nack"));

  // Type 8 has no rtpmap line here, so its rate and channel count come from the fixed assignment.
  const SDP::MediaFormat &alaw = *session.media[0].getFormatForPayloadType(8);
  EXPECT_EQ(std::tuple(alaw.getAudioSampleRate(), alaw.getAudioNumChannels(), alaw.getAudioBitSize()),
            std::tuple(8000u, 1u, 0u));
  // The data channel section goes by the type "meta" and has a format without any rtpmap line. VP8
  // is not found because 55 is missing from the m= line, and "h264" because case counts in codec
  // names.
  EXPECT_NE(session.getMediaFormatByEncodingName("meta", "subtitle"), nullptr);
  for (const char *codec : {"VP8", "RED", "h264"})
    EXPECT_EQ(session.getMediaFormatByEncodingName("video", codec), nullptr) << codec;
}

TEST(SdpOffer, OnlyAFewHostNamesAreLookedUp) {
  // Sixteen names use up the allowed lookups, so the seventeenth, with port 5001, is ignored. The
  // numeric address after it needs no lookup and is still taken.
  Strings lines(16, "a=candidate:1 1 udp 1 localhost 1");
  lines.push_back("a=candidate:1 1 udp 1 localhost 5001");
  lines.push_back("a=candidate:1 1 udp 1 192.0.2.7 5002");
  SDP::Session session;
  EXPECT_THAT(logOf([&] { EXPECT_TRUE(session.parseSDP(sdpOf(lines))); }), HasSubstr("ignoring localhost"));
  // One name can resolve to several addresses, so ports are collected in a set to drop repeats.
  std::set<uint16_t> ports;
  for (const Socket::Address &address : session.candidateAddresses) ports.insert(address.port());
  EXPECT_THAT(ports, ElementsAre(1, 5002));
}

TEST(SdpOffer, BadOrOversizedOffersAreRefused) {
  std::string manyFormats = "m=video 9 RTP/AVP";
  for (int i = 0; i < 200; ++i) manyFormats += " " + std::to_string(i);
  // Too few fields and too many formats give the same message. The last two rows go over limits:
  // 200 sections, and a text of 1 MiB.
  const std::pair<std::string, const char *> cases[] = {
      {"", "empty SDP"},
      {"m=text 9 RTP/AVP 98", "Unhandled media type: `m=text`."},
      {"m=video 9", "Invalid media line."},
      {manyFormats, "Invalid media line."},
      {sdpOf(Strings(200, "m=video 9 RTP/AVP 96")), "Failed to parse the m= line."},
      {std::string(1 << 20, 'x'), "Refusing an SDP"}};
  for (const auto &[offer, message] : cases)
    EXPECT_THAT(logOf([&] { EXPECT_FALSE(SDP::Session().parseSDP(offer)); }), HasSubstr(message));
}

} // namespace
