/*
 * Builds the text by which an RTSP client learns how one track is sent. mediaDescription first
 * asks RTP::sendFormat for a payload format and gives up with an empty string if there is none. It
 * then writes the lines in order into one stream, while the helpers above it turn the codec's init
 * data into the parameters of the a=fmtp line. Nothing is kept between calls.
 */
#include "rtp/sdp_description.h"

#include "base/encode.h"
#include "base/strings.h"
#include "codec/h265.h"
#include "mp4/avcc.h"
#include "rtp/payload_types.h"
#include "stream/kxsc_meta.h"

#include <algorithm>
#include <sstream>

namespace SDP {
namespace {

constexpr const char *kEnd = "\r\n";
constexpr std::string_view kVideoCodecs[] = {"H264", "HEVC", "VP8", "VP9", "MPEG2", "AV1"};

template <typename Units>
std::string base64List(const Units &units) {
  std::string list;
  for (const std::string_view unit : units) list += (list.empty() ? "" : ",") + Encodings::Base64::encode(unit);
  return list;
}

// Init data under 4 bytes cannot hold both profile and level, so only the mode is given then. The
// middle byte of profile-level-id is fixed at E0: profile 0x64 and level 0x1f give 64E01f.
std::string h264Parameters(const std::string &init) {
  const std::string mode = "packetization-mode=1";
  if (init.size() < 4) return mode;
  MP4::AVCC record;
  record.setPayload(init);
  std::vector<std::string_view> sps, pps;
  for (size_t i = 0; i < record.getSPSCount(); ++i) sps.emplace_back(record.getSPS(i), record.getSPSLen(i));
  for (size_t i = 0; i < record.getPPSCount(); ++i) pps.emplace_back(record.getPPS(i), record.getPPSLen(i));
  return mode + Util::formatString(";profile-level-id=%02xE0%02x;sprop-parameter-sets=%s,%s", record.getProfile(),
                                   record.getLevel(), base64List(sps).c_str(), base64List(pps).c_str());
}

std::string hevcParameters(const std::string &init) {
  const h265::initData sets(init);
  return "sprop-vps=" + base64List(sets.getVPS()) + "; sprop-sps=" + base64List(sets.getSPS()) +
         "; sprop-pps=" + base64List(sets.getPPS());
}

std::string aacParameters(const std::string &init) {
  return "streamtype=5; profile-level-id=15; config=" + Encodings::Hex::encode(init) +
         "; mode=AAC-hbr; SizeLength=13; IndexLength=3; IndexDeltaLength=3;";
}

// Needs at least 3 bytes, which mediaDescription checks before the call. Byte 1 has the profile in
// its top 3 bits and the level in the lower 5, so 0x28 gives profile 1 and level 8; the top bit of
// byte 2 is the tier.
std::string av1Parameters(const std::string &init) {
  const Util::Bytes record = Util::asBytes(init);
  return Util::formatString("profile=%d; level-idx=%d; tier=%d;", record[1] >> 5, record[1] & 0x1F, record[2] >> 7);
}

std::string audioMapping(const KXSC::Meta &meta, size_t track) {
  const std::string codec = meta.getCodec(track);
  // RFC 7587 has every Opus stream described as stereo.
  const unsigned channels = codec == "opus" ? 2 : meta.getChannels(track);
  // PCM puts its sample size first, directly behind the encoding name: 16 bits, 48000 Hz and 2
  // channels give 16/48000/2.
  const std::string sampleSize = codec == "PCM" ? std::to_string(meta.getSize(track)) : "";
  return sampleSize + Util::formatString("/%u/%u", RTP::clockRate(meta, track), channels);
}

} // namespace

std::string mediaDescription(const KXSC::Meta *meta, size_t track, uint64_t port) {
  const auto format = RTP::sendFormat(*meta, track);
  if (!format) return {};
  const std::string codec = meta->getCodec(track), init = meta->getInit(track);
  const bool isVideo = std::ranges::count(kVideoCodecs, codec);
  const std::string type = isVideo ? "video" : format->encoding == "MPA" ? meta->getType(track) : "audio";
  const unsigned payloadType = format->payloadType;

  std::ostringstream out;
  // A global locale could otherwise group digits, as in 5,004 for a port, or write a decimal comma
  // in the frame rate.
  out.imbue(std::locale::classic());
  const auto attribute = [&](const char *name) -> std::ostream & {
    return out << "a=" << name << ':' << payloadType << ' ';
  };
  out << "m=" << type << ' ' << port << " RTP/AVP " << payloadType << kEnd;
  if (!format->encoding.empty())
    attribute("rtpmap") << format->encoding << (isVideo ? "/90000" : audioMapping(*meta, track)) << kEnd;
  if (isVideo) {
    // The height comes before the width here, unlike in framesize: 1920x1080 gives 0,0,1080,1920
    // and then 1920-1080.
    out << "a=cliprect:0,0," << meta->getHeight(track) << ',' << meta->getWidth(track) << kEnd;
    attribute("framesize") << meta->getWidth(track) << '-' << meta->getHeight(track) << kEnd;
  }
  if (codec == "H264") attribute("fmtp") << h264Parameters(init) << kEnd;
  if (codec == "HEVC") attribute("fmtp") << hevcParameters(init) << kEnd;
  if (codec == "AAC") attribute("fmtp") << aacParameters(init) << kEnd;
  // The metadata counts frames per 1000 s, so 29970 is written as 29.97.
  if (isVideo) out << "a=framerate:" << meta->getFpks(track) / 1000.0 << kEnd;
  out << "a=control:track" << track << kEnd;
  if (codec == "AV1" && init.size() >= 3) attribute("fmtp") << av1Parameters(init) << kEnd;
  return out.str();
}

} // namespace SDP
