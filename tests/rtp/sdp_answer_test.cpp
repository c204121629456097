/*
 * Checks the answers that SDP::Answer gives to WebRTC offers. A test parses an offer, sets
 * direction, candidates and fingerprint, enables media by type and codec list, and only then asks
 * for the text or for tracks. The tests compare one answer in full, try the choice among similar
 * formats, take away required values one by one, and finally let a headless Chromium judge answers
 * to its own offers.
 */
#include "fixtures.h"

#include "rtp/sdp_answer.h"
#include "support/scripted_server.h"

#include <future>
#include <unistd.h>

using namespace Testing;
using testing::HasSubstr;

namespace {

/// An answer that lacks only its choice of media.
SDP::Answer answerTo(const std::string &offer) {
  SDP::Answer answer;
  EXPECT_TRUE(answer.parseOffer(offer));
  answer.setDirection("sendonly");
  answer.candidates = {"192.0.2.10"};
  answer.candidatePort = 4000;
  answer.fingerprint = "AB";
  // A SHA-256 fingerprint has 32 bytes: "AB" and 31 times ":CD".
  for (int i = 1; i < 32; ++i) answer.fingerprint += ":CD";
  return answer;
}

// Gives whether a format was found; the credentials are the same for each type, so sections can
// share one transport.
bool enable(SDP::Answer &answer, const std::string &type, const std::string &codecs) {
  return answer.enableMedia(type, codecs, "user", "a/password/of/22/letters");
}

// Made to be accepted in part: a second video section and a data channel that the tests leave
// refused, an extension that is not answered, and an H264 profile that differs from the one in the
// answer.
const std::string kOffer = R"(o=mozilla 1 0 IN IP4 0.0.0.0
m=video 9 UDP/TLS/RTP/SAVPF 96 100 101
a=mid:v
a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid
a=extmap:4 other
a=rtpmap:96 H264/90000
a=fmtp:96 packetization-mode=1;profile-level-id=4d001f
a=rtpmap:100 red/90000
a=rtpmap:101 ulpfec/90000
m=audio 9 UDP/TLS/RTP/SAVPF 111 0
a=mid:a
a=rtpmap:111 opus/48000/2
m=video 9 UDP/TLS/RTP/SAVPF 120 121
a=mid:v2
m=application 9 UDP/DTLS/SCTP webrtc-datachannel
a=mid:d
)";

TEST(SdpAnswer, AcceptsTheFirstSectionOfEachEnabledType) {
  SDP::Answer answer = answerTo(kOffer);
  // A short value keeps the expected text readable; nothing here checks its length.
  answer.fingerprint = "AB";
  answer.lossPrevention = RTP::kNack | RTP::kUlpFec;
  // AAC is not in the offer, so the audio list falls through to opus.
  ASSERT_TRUE(enable(answer, "video", "H264") && enable(answer, "audio", "AAC,opus"));
  // These lines stand in refused sections too; the transport lines below belong to accepted ones.
  const std::string common = sdpOf({"c=IN IP4 0.0.0.0", "a=sendonly"});
  const std::string transport =
      common + sdpOf({"a=rtcp:9", "a=setup:passive", "a=fingerprint:sha-256 AB", "a=ice-ufrag:user",
                      "a=ice-pwd:a/password/of/22/letters", "a=rtcp-mux", "a=rtcp-rsize"});
  const std::string candidates =
      sdpOf({"a=candidate:1 1 udp 2130706431 192.0.2.10 4000 typ host", "a=end-of-candidates"});
  const std::string text = answer.toString();
  // The session number varies, so the beginning is matched by pattern and the exact comparison
  // starts at the "s=" line.
  EXPECT_THAT(text, testing::ContainsRegex("^v=0\r\no=- [0-9]+ 0 IN IP4 0.0.0.0\r\ns="));
  // The answer keeps a section for each offered one, in the same order, since the other side
  // matches them by position. Refused ones get port 0, no candidates and no place in the bundle
  // group. Loss prevention adds red and ulpfec to video, but audio only gets nack.
  EXPECT_EQ(text.substr(text.find("s=-")),
            sdpOf({"s=-", "t=0 0", "a=ice-lite", "a=group:BUNDLE v a", "m=video 9 UDP/TLS/RTP/SAVPF 96 100 101"}) +
                transport +
                sdpOf({"a=rtpmap:96 H264/90000", "a=rtpmap:101 ulpfec/90000", "a=rtpmap:100 red/90000",
                       "a=rtcp-fb:96 nack", "a=rtcp-fb:96 goog-remb", "a=mid:v",
                       "a=fmtp:96 profile-level-id=42e01f;level-asymmetry-allowed=1;packetization-mode=1",
                       "a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid"}) +
                candidates + sdpOf({"m=audio 9 UDP/TLS/RTP/SAVPF 111"}) + transport +
                sdpOf({"a=rtpmap:111 opus/48000/2", "a=rtcp-fb:111 nack", "a=mid:a",
                       "a=fmtp:111 minptime=10;useinbandfec=1"}) +
                candidates + sdpOf({"m=video 0 UDP/TLS/RTP/SAVPF 120 121"}) + common +
                sdpOf({"a=mid:v2", "m=application 0 UDP/DTLS/SCTP webrtc-datachannel"}) + common);
}

TEST(SdpAnswer, ChoosesTheClosestFormat) {
  // 95 lacks the packetization mode, 96 has another profile, and 97 and 98 come close to 42e01f
  // without matching it. 100 is listed but not described.
  const std::string h264 = sdpOf({"m=video 9 RTP/SAVPF 95 96 97 98 99 100", "a=rtpmap:95 H264/90000",
                                  "a=fmtp:95 profile-level-id=42e01f", "a=rtpmap:96 H264/90000",
                                  "a=fmtp:96 packetization-mode=1;profile-level-id=4d001f", "a=rtpmap:97 H264/90000",
                                  "a=fmtp:97 packetization-mode=1;profile-level-id=42001f", "a=rtpmap:98 H264/90000",
                                  "a=fmtp:98 packetization-mode=1;profile-level-id=42c01f", "a=rtpmap:99 VP8/90000"});
  // The text ends in CR LF, so this becomes a second fmtp line for 98 and gives it the exact
  // profile.
  const std::string perfect = h264 + "a=fmtp:98 profile-level-id=42e01f";
  // Alone, H264 settles for the near match 97. With VP8 also allowed, a near match loses to VP8
  // although H264 is named first, while an exact one wins. Unknown names, empty names and an empty
  // list choose nothing.
  const std::tuple<std::string, const char *, uint64_t> cases[] = {{h264, "H264", 97},
                                                                   {h264, "H264,VP8", 99},
                                                                   {perfect, "H264,VP8", 98},
                                                                   {h264, "RED,,theora", SDP::kNoPayloadType},
                                                                   {h264, "", SDP::kNoPayloadType}};
  for (const auto &[offer, codecs, payloadType] : cases) {
    SDP::Answer answer = answerTo(offer);
    EXPECT_EQ(enable(answer, "video", codecs), payloadType != SDP::kNoPayloadType);
    EXPECT_EQ(answer.videoFormat.payloadType, payloadType) << codecs;
  }
}

TEST(SdpAnswer, IsEmptyWhileSomethingIsMissing) {
  SDP::Answer answer = answerTo(kOffer);
  ASSERT_TRUE(enable(answer, "video", "H264") && enable(answer, "audio", "opus"));
  // What is cleared stays cleared, so the missing values pile up: by the last call all five are
  // gone, and the message for the newest must still appear. The order of the calls below therefore
  // matters if toString stops at the first thing it misses.
  const auto expectRefusal = [&](auto &member, const char *message) {
    member.clear();
    EXPECT_THAT(logOf([&] { EXPECT_EQ(answer.toString(), ""); }), HasSubstr(message));
  };
  expectRefusal(answer.audioMedia.mediaId, "audio media has no media id");
  expectRefusal(answer.videoMedia.mediaId, "video media has no media id");
  expectRefusal(answer.fingerprint, "fingerprint not set");
  expectRefusal(answer.candidates, "candidate not set");
  expectRefusal(answer.direction, "direction not set");
}

TEST(SdpAnswer, DescribesTheChosenFormatsAsTracks) {
  SDP::Answer answer = answerTo(kOffer);
  KXSC::Meta meta;
  const size_t video = meta.addTrack(), audio = meta.addTrack();
  // Before a format is enabled there is nothing to describe, so the call has to fail.
  EXPECT_FALSE(answer.setupVideoKXSCTrack(meta, video));
  ASSERT_TRUE(enable(answer, "video", "H264") && enable(answer, "audio", "opus"));
  ASSERT_TRUE(answer.setupVideoKXSCTrack(meta, video) && answer.setupAudioKXSCTrack(meta, audio));
  const auto summary = [&](size_t i) {
    // The payload type becomes the track's id: 96 for video and 111 for audio.
    return std::tuple(meta.getType(i), meta.getCodec(i), meta.getRate(i), meta.getChannels(i), meta.getID(i));
  };
  EXPECT_EQ(summary(video), std::tuple("video", "H264", 90000u, 0, 96u));
  EXPECT_EQ(summary(audio), std::tuple("audio", "opus", 48000u, 2, 111u));
}

/// Makes an offer for each list of sections, has it answered, and reports what became of the sections.
const char *const kPage = R"(<script type="module">
const post = async (path, body) => (await fetch(path, {method: 'POST', body})).text();
const results = [];
for (const [kinds, accepted] of [['audio video', 'audio,video'], ['video audio data', 'audio,video,meta'],
                                 ['audio video data', 'video'], ['audio video video', 'audio,video']]) {
  const peer = new RTCPeerConnection();
  const sections = kinds.split(' ').map(kind => kind == 'data' ? peer.createDataChannel('data')
                                                               : peer.addTransceiver(kind, {direction: 'sendrecv'}));
  try {
    const offer = await peer.createOffer();
    await peer.setLocalDescription(offer);
    await peer.setRemoteDescription({type: 'answer', sdp: await post('/answer/' + accepted, offer.sdp)});
    results.push(sections.map(section => !section.sender ? peer.sctp?.maxMessageSize ?? 'refused'
        : section.currentDirection == 'sendrecv' ? section.sender.getParameters().codecs[0].mimeType : 'refused'));
  } catch (error) {
    results.push(error);
  }
  peer.close();
}
await post('/result', results.join('\n'));
</script>)";

// The browser loads the page from a scripted server and posts each offer to a path that names the
// types to accept. The handler answers with the SDP text, which the page applies, noting what
// became of each section. Its last post carries the notes and ends the wait. Only the negotiation
// is tested; no media has to flow.
TEST(SdpAnswer, ChromiumAcceptsIt) {
  enterPrivateNetwork();
  // Declared before the server, whose handler refers to it, so that it outlives the handler.
  std::promise<std::string> result;
  ScriptedServer server([&](const std::string &request, size_t) -> ScriptedServer::Reply {
    // The path is the second word of the request line, and the body starts four bytes after the
    // beginning of the blank line's CR LF pair.
    const std::string path = split(request, ' ').at(1), body = request.substr(request.find("\r\n\r\n") + 4);
    // A promise takes one value, and a second would throw; the page posts its result once, after
    // all rounds. That request then gets the page as its reply, which the script ignores.
    if (path == "/result") result.set_value(body);
    if (!path.starts_with("/answer/")) return {httpResponse("200 OK", kPage, "Content-Type: text/html\r\n")};
    SDP::Answer answer = answerTo(body);
    // The page counts a section as accepted only if it ends up as "sendrecv", so the helper's
    // "sendonly" has to be replaced.
    answer.setDirection("sendrecv");
    answer.lossPrevention = RTP::kNack | RTP::kUlpFec;
    // "/answer/audio,video" splits into "answer" and "audio,video", as the empty piece before the
    // first slash is skipped; hence index 1. A data channel has no codec to choose, so "meta" is
    // enabled with an empty list, which would fail for video.
    for (const std::string &type : split(split(path, '/').at(1), ','))
      EXPECT_TRUE(enable(answer, type, type == "meta" ? "" : "H264,opus"));
    return {httpResponse("200 OK", answer.toString())};
  });
  // Declared before the browser, so the process is gone before its profile folder is removed.
  const TempDir profile;
  Arguments command = split("chromium --headless --disable-gpu --no-first-run --disable-background-networking "
                            "--disable-component-update --no-proxy-server --user-data-dir=" +
                                profile.path(),
                            ' ');
  // Chromium refuses to run its sandbox as root.
  if (geteuid() == 0) command.push_back("--no-sandbox");
  command.push_back(server.url());
  const Process browser(command);
  auto outcome = result.get_future();
  // A bounded wait, so that a browser that never reports fails the test, with its error output,
  // instead of blocking it.
  ASSERT_EQ(outcome.wait_for(2 * kPatience), std::future_status::ready) << browser.errors();
  // One line for each round, in the order in which the page added its sections. A data channel
  // reports its message size limit, and in the last round the second video section is refused
  // because one section of each type is taken.
  EXPECT_THAT(split(outcome.get()),
              testing::ElementsAre("audio/opus,video/H264", "video/H264,audio/opus,262144",
                                   "refused,video/H264,refused", "audio/opus,video/H264,refused"));
}

} // namespace
