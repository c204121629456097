/*
 * Drives SDP::State from session description to media. The Session helper parses lines into tracks
 * of its own Meta and keeps the log; setup requests or replies then bind tracks to channels, and
 * incoming RTP fills in init data and yields packets. The tests follow that order and check what
 * each section becomes, what refused ones leave behind, and that two sessions stay independent.
 */
#include "fixtures.h"

#include "base/encode.h"
#include "base/strings.h"
#include "net/http_parser.h"
#include "rtp/nal_units.h"
#include "rtp/sdp_state.h"
#include "support/network.h"

using namespace Testing;
using KXSC::kNoTrack;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// The first value holds the SPS alone and the second adds the PPS; a decoder configuration needs
// both.
const std::string kSets = "sprop-parameter-sets=" + Encodings::Base64::encode(kSps);
const std::string kBothSets = kSets + "," + Encodings::Base64::encode(kPps);
const std::string kAvcc = RTP::makeAvcc(kSps, kPps);

// The state keeps a pointer to this object's own Meta, so a copy would still point at the
// original.
struct Session : SDP::State {
  explicit Session(const Strings &lines) {
    // Must be set before parsing, which adds its tracks there. Members are constructed by the time
    // this body runs.
    targetMeta = &meta;
    log = logOf([&] { parseSDP(sdpOf(lines)); });
  }

  size_t setup(const std::string &firstLine, int channel = 0) {
    // The empty last line ends the headers, without which the message would be incomplete. The
    // second channel is left unreadable on purpose, so only the first one counts.
    std::string text = sdpOf({firstLine, Util::formatString("Transport: RTP/AVP/TCP;interleaved=%d-x", channel), ""});
    HTTP::Parser message;
    EXPECT_TRUE(message.Read(text));
    return parseSetup(message, "127.0.0.1", "");
  }
  size_t request(const std::string &path) { return setup("SETUP rtsp://host/" + path + " RTSP/1.0"); }

  KXSC::Meta meta;
  std::string log;
};

TEST(SdpState, MakesATrackOfEachSection) {
  struct Case {
    Strings lines;
    /// Codec, rate, channels, sample size and width.
    std::string track;
    std::string init;
  };
  const std::string video = "m=video 0 RTP/AVP 96 97", h264 = "a=rtpmap:96 H264/90000";
  // The first payload type of the m= line decides, so VP8 on 97 and the telephone events are
  // passed over, and fmtp may come before rtpmap. Size and init data appear only if both parameter
  // sets are given. An unknown codec still makes a track, but with an empty codec name. Type 32
  // takes its rate from the frame rate, 25 becoming 25000, while H264 keeps 90000.
  const Case cases[] = {
      {{video, h264, "a=fmtp:96 " + kBothSets, "a=framerate:25"}, "H264 90000 0 0 320", kAvcc},
      {{video, "a=fmtp:96 " + kBothSets, h264, "a=rtpmap:97 VP8/90000", "a=fmtp:97 apt=96"},
       "H264 90000 0 0 320",
       kAvcc},
      {{video, h264, "a=fmtp:96 packetization-mode=1"}, "H264 90000 0 0 0"},
      {{video, h264, "a=fmtp:96 " + kSets}, "H264 90000 0 0 0"},
      {{video, "a=rtpmap:96 theora/90000"}, " 0 0 0 0"},
      {{"m=video 0 RTP/AVPF 32", "a=framerate:25"}, "MPEG2 25000 0 0 0"},
      {{"m=audio 0 RTP/AVP 0 101", "a=rtpmap:101 telephone-event/48000"}, "ULAW 8000 1 0 0"},
      {{"m=audio 0 RTP/AVP 10"}, "PCM 44100 2 16 0"},
      {{"m=audio 0 RTP/AVP 14", "a=rtpmap:14 MPA/90000/2"}, "MP3 0 0 0 0"},
      {{"m=audio 0 RTP/AVP 50", "a=rtpmap:50 l20/32000"}, "PCM 32000 1 20 0"},
      {{"m=audio 0 RTP/AVP 98", "a=rtpmap:98 opus/48000/2"}, "opus 48000 2 16 0", std::string(RTP::kOpusHead)},
      {{"m=audio 0 RTP/AVP 97", "a=rtpmap:97 mpeg4-generic/44100/2", "a=fmtp:97 mode=AAC-hbr; config=1210"},
       "AAC 44100 2 16 0",
       fromHex("1210")}};
  for (const Case &each : cases) {
    const Session session(each.lines);
    const KXSC::Meta &meta = session.meta;
    EXPECT_EQ(Util::formatString("%s %u %u %u %u", meta.getCodec(0).c_str(), meta.getRate(0), meta.getChannels(0),
                                 meta.getSize(0), meta.getWidth(0)),
              each.track);
    EXPECT_EQ(meta.getInit(0), each.init) << sdpOf(each.lines);
  }
}

TEST(SdpState, RefusedSectionsLeaveNothingBehind) {
  // Only the last section is usable. The attributes behind a refused section must not end up on
  // some other track.
  Session session({"m=application 9 RTP/AVP 100", "a=rtpmap:100 H264/90000", "m=video 0 RTP/SAVP 96",
                   "m=", "m=audio 0 RTP/AVP 97", "a=rtpmap:97 mpeg4-generic/44100/2", "a=fmtp:97 mode=AAC-lbr",
                   "m=audio 0 RTP/AVP 8"});
  for (const char *line : {"Media type not supported: application", "Media transport not supported: RTP/SAVP",
                           "AAC transport mode not supported: AAC-lbr"})
    EXPECT_THAT(session.log, HasSubstr(line));
  // Tracks are numbered by the position of their section, counting refused ones and even the bare
  // "m=", so the fifth is 4.
  EXPECT_THAT(session.meta.getValidTracks(), ElementsAre(4));
  // One track and one depacketizer, both of the accepted section.
  EXPECT_EQ(session.tracks.size() + session.depacketizers.size(), 2u);
  session.reinitSDP();
  EXPECT_TRUE(session.meta.getValidTracks().empty() && session.tracks.empty());

  // The number of sections is capped, so a long description cannot create tracks without end.
  EXPECT_EQ(Session(Strings(1000, "m=audio 0 RTP/AVP 8")).tracks.size(), 128u);
}

TEST(SdpState, BindsEachSectionToItsOwnAddressOrTheSessions) {
  enterPrivateNetwork();
  Session session({"c=IN IP4 127.0.0.2", "m=audio 5000 RTP/AVP 0", "c=IN IP4 239.1.2.3/16", "m=audio 5002 RTP/AVP 0"});
  // The first section's own c= line overrides the session's, and the suffix after the slash is not
  // part of the address.
  EXPECT_EQ(Socket::sockaddrToString(session.tracks.at(0).rtpSocket.getBoundAddr()), "239.1.2.3");
  // The second falls back to the session's address; RTCP takes the port after RTP, so 5002 gives
  // 5003.
  EXPECT_THAT(session.tracks.at(1).rtcpSocket.getBoundAddr().toString(), testing::ContainsRegex("127.0.0.2.*5003"));
}

TEST(SdpState, SetupRequestsFindTheirTracks) {
  Session session(
      {"m=audio 0 RTP/AVP 0", "a=control:trackID=7", "m=audio 0 RTP/AVP 8", "m=audio 0 RTP/AVP 8", "a=control:a b"});
  // Tracks that did not come from the description: one that can be sent over RTP and one that
  // cannot.
  const size_t ours = addTrack(session.meta, {.type = "video", .codec = "VP8"});
  const size_t unsendable = addTrack(session.meta, {.type = "video", .codec = "theora"});
  // A control name is matched after percent decoding and behind a query string. A section without
  // one answers to "track" and its number, as do tracks already in the Meta. Numbers that are out
  // of range or negative find nothing.
  const std::pair<std::string, size_t> cases[] = {{"live/trackID=7", 0},
                                                  {"live/track1", 1},
                                                  {"live?pass=secret/trackID=7", 0},
                                                  {"live/a%20b", 2},
                                                  {"live/track" + std::to_string(ours), ours},
                                                  {"live/track" + std::to_string(unsendable), kNoTrack},
                                                  {"live/track99", kNoTrack},
                                                  {"live/track-1", kNoTrack},
                                                  {"live", kNoTrack}};
  for (const auto &[path, track] : cases) EXPECT_EQ(session.request(path), track) << path;
  // Three from the description, and one added by the request for the track that had none.
  EXPECT_EQ(session.tracks.size(), 4u);
}

TEST(SdpState, SessionsDoNotShareRepliesOrInitData) {
  // The text section is refused but still counts, so the usable tracks are 1 and 2.
  const Strings lines = {"m=text 0 RTP/AVP 0", "m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/90000", "m=audio 0 RTP/AVP 0"};
  Session first(lines), second(lines);
  for (Session *session : {&first, &second}) {
    // A reply names no track, so replies are assigned in order to the tracks that wait; a third
    // finds none left. The second session starts at 1 again, which shows that this position is
    // kept per session.
    EXPECT_EQ(session->setup("RTSP/1.0 200 OK", 0), 1u);
    EXPECT_EQ(session->setup("RTSP/1.0 200 OK", 2), 2u);
    EXPECT_EQ(session->setup("RTSP/1.0 200 OK", 4), kNoTrack);
    EXPECT_EQ(session->getTrackNoForChannel(2), 2u);
    EXPECT_EQ(session->getTrackNoForChannel(1), kNoTrack);
  }
  EXPECT_NE(first.tracks[1].localSsrc, second.tracks[1].localSsrc);

  uint16_t sequence = 0;
  // The description carried no parameter sets, so they arrive as packets ahead of a key frame. The
  // datagram is a temporary that lives until the end of the statement, long enough for the view
  // into it.
  for (const std::string &unit : {kSps, kPps, fromHex("658884")})
    first.handleIncomingRTP(1, viewOf(datagram(++sequence, 0, unit)));
  EXPECT_EQ(first.meta.getInit(1), kAvcc);
  EXPECT_EQ(second.meta.getInit(1), "");
}

TEST(SdpState, AacUnitsAreTimedByTheDescribedFrameLength) {
  // In config 1194 the bits after the channel count select frames of 960 samples instead of 1024.
  Session session({"m=audio 0 RTP/AVP 96", "a=rtpmap:96 mpeg4-generic/48000/2",
                   "a=fmtp:96 config=1194; mode=AAC-hbr; SizeLength=13; IndexLength=3; IndexDeltaLength=3;"});
  std::vector<uint64_t> times;
  session.packetHandler = [&](const KXSC::Packet &packet) { times.push_back(packet.getTime()); };
  // 0020 announces 32 bits of unit headers. Each 0008 is a size of 1 in the upper 13 bits and an
  // index of 0, so aa and bb are units of one byte. The packet has a name because the view points
  // into it.
  const std::string packet = datagram(1, 0, fromHex("0020 0008 0008 aa bb"));
  EXPECT_THAT(logOf([&] { session.handleIncomingRTP(0, viewOf(packet)); }), testing::Not(HasSubstr("Non-standard")));
  // 960 samples at 48000 Hz last 20 ms; frames of 1024 would take more than 21.
  EXPECT_EQ(times.at(1) - times.at(0), 20u);
}

} // namespace
