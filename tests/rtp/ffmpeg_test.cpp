// Whole sessions with ffmpeg at the other end, each in a network of its own so that port pairs are free.
#include "fixtures.h"

#include "base/strings.h"
#include "rtp/sdp_description.h"
#include "rtp/sdp_state.h"
#include "support/network.h"

#include <future>

using namespace Testing;

namespace {

struct Case {
  std::string name;
  std::string codec;
  /// Starts with "-c:v" or "-c:a".
  std::string encoder;
  // False keeps a codec out of the receiving tests; the sending tests run for every entry.
  bool weReceive = true;
};

// H.264 must stay first, as the last test takes its encoder from there. RTP has fixed payload
// types for A-law and µ-law at 8000 Hz mono and for 16-bit PCM at 44100 Hz; the "Dynamic" entries
// use other formats, whose type has meaning only through the description.
const Case kCases[] = {
    {"H264", "H264", "-c:v libx264 -preset veryfast -bf 2"},
    {"Hevc", "HEVC", "-c:v libx265 -preset ultrafast -x265-params log-level=none:pools=none:open-gop=0:info=0"},
    {"Vp8", "VP8", "-c:v libvpx -deadline realtime"},
    {"Vp9", "VP9", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8"},
    {"Mpeg2", "MPEG2", "-c:v mpeg2video -bf 2 -q:v 20"},
    {"Aac", "AAC", "-c:a aac"},
    {"Mp3", "MP3", "-c:a libmp3lame"},
    {"Mp2", "MP2", "-c:a mp2 -b:a 128k"},
    {"Ac3", "AC3", "-c:a ac3", false},
    {"Opus", "opus", "-c:a libopus -ac 2"},
    {"StaticAlaw", "ALAW", "-c:a pcm_alaw -ar 8000"},
    {"DynamicAlaw", "ALAW", "-c:a pcm_alaw -ar 16000 -ac 2"},
    {"StaticUlaw", "ULAW", "-c:a pcm_mulaw -ar 8000"},
    {"DynamicUlaw", "ULAW", "-c:a pcm_mulaw -ar 16000"},
    {"StaticPcm", "PCM", "-c:a pcm_s16be -ar 44100"},
    {"DynamicPcm", "PCM", "-c:a pcm_s16be -ar 22050"}};

// The sending test repeats this number as text in its transport line, next to 5005 for RTCP, so
// the two must change together.
constexpr uint16_t kPort = 5004;
/// RTP does not say how much of the start a decoder should drop.
const std::string kKeepPriming = "-flags2 +skip_manual";

/// Whether someone has bound `kPort` and has read all that was sent to it.
bool portIsIdle() {
  // The kernel lists a socket's local address in field 1, with the port as four hex digits (5004
  // is 138C), and its send and receive queues in field 4. A receive queue of zero means that all
  // has been read; a port that is not listed has not been bound yet.
  for (const std::string &line : split(readFile("/proc/net/udp") + readFile("/proc/net/udp6"))) {
    const Strings fields = split(line, ' ');
    if (fields[1].ends_with(Util::formatString(":%04X", kPort))) return fields[4].ends_with(":00000000");
  }
  return false;
}

class SendingToFfmpeg : public testing::TestWithParam<Case> {};

TEST_P(SendingToFfmpeg, DecodesLikeTheSource) {
  enterPrivateNetwork();
  Source source(GetParam().codec, GetParam().encoder);
  const std::string description = source.folder / "session.sdp";
  writeFile(description,
            sdpOf({"v=0", "c=IN IP4 127.0.0.1"}) + SDP::mediaDescription(&source.meta, source.track, kPort));
  // Has to run beside the test, since ffmpeg must be listening before the first packet is sent and
  // is told to finish only by the goodbye below.
  auto received = std::async(std::launch::async, frameDigests, description, source.kind,
                             "-protocol_whitelist file,udp,rtp " + kKeepPriming);
  ASSERT_TRUE(waitUntil(portIsIdle));

  SDP::Track track;
  ASSERT_TRUE(
      track.parseTransport("RTP/AVP;unicast;client_port=5004-5005", "127.0.0.1", "", &source.meta, source.track));
  // Close to the top of the range, so that the number wraps early in the stream.
  track.rtpPacket.setSequence(65530);
  for (const Frame &frame : source.frames) {
    track.rtpPacket.setTimestamp(1000 + frame.time * SDP::getMultiplier(&source.meta, source.track));
    track.rtpPacket.sendData([&](const char *bytes, size_t size) { track.rtpSocket.SendNow(bytes, size); },
                             frame.data.data(), frame.data.size(), GetParam().codec);
  }
  // RTP and RTCP arrive on separate sockets, so a goodbye sent too early could overtake media that
  // is still queued and cut off the end.
  ASSERT_TRUE(waitUntil(portIsIdle));
  // An RTCP BYE for one source. It travels behind the sender report in the same datagram, because
  // a compound RTCP packet has to start with a report.
  const std::string goodbye = fromHex("81cb0001 00000000");
  track.rtpPacket.sendRTCP_SR(
      [&](const char *bytes, size_t size) { track.rtcpSocket.SendNow(std::string(bytes, size) + goodbye); });

  const Strings expected = frameDigests(source.path, source.kind, kKeepPriming);
  // Keeps two empty lists from passing as equal.
  ASSERT_GE(expected.size(), 5u);
  EXPECT_EQ(received.get(), expected);
}

std::string nameOf(const testing::TestParamInfo<Case> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Codecs, SendingToFfmpeg, testing::ValuesIn(kCases), nameOf);

/// What a state makes of ffmpeg's description of a source and of its packets.
struct Reception {
  Reception(const Source &source, const std::string &options = "", const std::string &hiddenParameter = "?") {
    const Arguments command = split("-i " + source.path + " -c copy -strict experimental -seq 65530 " + options +
                                        " -f rtp rtp://127.0.0.1:" + std::to_string(kPort),
                                    ' ');
    // This run serves only to get the description; its packets find no one listening. The same
    // command runs again below once `parseSDP` has set up the track, and those packets wait in the
    // socket until they are drained.
    std::string description = ffmpeg("", command);
    // Renaming a parameter makes the parser pass over it as unknown.
    Util::replace(description, hiddenParameter, "hidden");
    state.targetMeta = &meta;
    state.packetHandler = [this](const KXSC::Packet &packet) { frames.emplace_back(packet); };
    state.parseSDP(description);

    SDP::Track &track = state.tracks.at(0);
    track.reorderBuffer.setCallback(0,
                                    [this](uint64_t id, const RTP::Packet &rtp) { state.handleIncomingRTP(id, rtp); });
    ffmpeg("", command);
    for (const std::string &bytes : drain(track.rtpSocket)) track.reorderBuffer.addPacket(viewOf(bytes));
  }

  // Declared before `state`, which holds a pointer to it and so must be destroyed first.
  KXSC::Meta meta;
  SDP::State state;
  std::vector<Frame> frames;
};

std::string joined(const std::vector<Frame> &frames) {
  std::string bytes;
  for (const Frame &frame : frames) bytes += frame.data;
  return bytes;
}

void expectSamePictures(const Source &source, const Reception &reception) {
  const std::string codec = reception.meta.getCodec(0), startCode = fromHex("00000001");
  std::string stream;
  if (codec == "HEVC") {
    const h265::initData sets(reception.meta.getInit(0));
    for (const auto &ofOneType : {sets.getVPS(), sets.getSPS(), sets.getPPS()})
      stream += startCode + *ofOneType.begin();
  }
  const std::string units = joined(reception.frames);
  // Puts a start code in place of each 4-byte length, which is the form of a raw H.264 or HEVC
  // file.
  for (Util::ByteReader reader(units); !reader.empty();)
    stream.append(startCode).append(Util::asText(reader.lengthPrefixed(4).value()));
  const std::string path = source.folder / ("received." + Util::lowerCased(codec));
  writeFile(path, stream);

  // The frame that H.264 holds back is the last to be decoded, which need not be the last to be shown.
  Strings expected = frameDigests(source.path, 'v');
  // At 25 pictures a second each lasts 40 ms, so a last frame shown at 960 ms would be entry 24 of
  // the list.
  if (codec == "H264") expected.erase(expected.begin() + source.frames.back().time / 40);
  EXPECT_EQ(frameDigests(path, 'v'), expected);
  EXPECT_EQ(reception.meta.getWidth(0), 320u);
  EXPECT_EQ(reception.meta.getHeight(0), 180u);
  EXPECT_EQ(reception.meta.getFpks(0), 25000u);
}

void expectSameFrames(const Source &source, const Reception &reception) {
  ASSERT_EQ(reception.frames.size(), source.frames.size() - 1);
  // Only times relative to the first frame can be compared, since RTP timestamps start at an
  // arbitrary value.
  const auto shown = [&](size_t i) { return reception.frames[i].time + reception.frames[i].offset; };
  for (size_t i = 0; i < reception.frames.size(); ++i) {
    EXPECT_EQ(shown(i) - shown(0), source.frames[i].time) << i;
    EXPECT_EQ(reception.frames[i].key, source.frames[i].key) << i;
  }
}

class ReceivingFromFfmpeg : public testing::TestWithParam<Case> {};

TEST_P(ReceivingFromFfmpeg, GivesTheSourcesTrackAndFrames) {
  enterPrivateNetwork();
  const std::string &codec = GetParam().codec;
  const Source source(codec, GetParam().encoder);
  const Reception reception(source);
  const KXSC::Meta &meta = reception.meta;
  // RTP carries both MPEG audio layers under one name, so MP2 is reported as MP3.
  ASSERT_EQ(meta.getCodec(0), codec == "MP2" ? "MP3" : codec);
  EXPECT_EQ(meta.getType(0), source.meta.getType(0));
  if (source.kind == 'a' && meta.getCodec(0) != "MP3") {
    EXPECT_EQ(meta.getRate(0), source.meta.getRate(0));
    EXPECT_EQ(meta.getChannels(0), source.meta.getChannels(0));
  }
  if (codec == "AAC") {
    EXPECT_EQ(meta.getInit(0), source.meta.getInit(0));
  }
  if (codec == "H264" || codec.starts_with("VP")) expectSameFrames(source, reception);
  if (codec == "H264" || codec == "HEVC") return expectSamePictures(source, reception);

  // ffmpeg never sends the audio frames that it was still gathering at the end.
  const std::string sent = joined(source.frames), got = joined(reception.frames);
  // An empty result would also pass as a prefix, so the next check demands more than 80% of the
  // bytes.
  EXPECT_TRUE(sent.starts_with(got));
  EXPECT_GT(got.size(), sent.size() * 8 / 10);
}

std::vector<Case> receivableCases() {
  std::vector<Case> cases;
  std::ranges::copy_if(kCases, std::back_inserter(cases), &Case::weReceive);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Codecs, ReceivingFromFfmpeg, testing::ValuesIn(receivableCases()), nameOf);

TEST(ReceivingH264FromFfmpeg, LearnsParameterSetsThatTheDescriptionLacks) {
  enterPrivateNetwork();
  const Source source("H264", kCases[0].encoder);
  // The filter puts the parameter sets into the stream itself while the description's copy is
  // hidden, so the state has to gather them from the packets.
  const Reception reception(source, "-bsf:v h264_mp4toannexb", "sprop-parameter-sets");
  EXPECT_TRUE(source.meta.getInit(0).starts_with(reception.meta.getInit(0)));
  expectSamePictures(source, reception);
}

} // namespace
