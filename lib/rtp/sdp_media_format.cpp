/*
 * Translates codec names between RTP and the server, and answers questions about one payload
 * format. A single table serves both directions and also supplies the video clock rates and PCM
 * sample sizes. The numeric getters go from the most specific source to the least, with 0 meaning
 * "not known" at each step, so a value from the offer wins over one that is implied.
 */
#include "rtp/sdp_media_format.h"

#include "base/log.h"
#include "base/util.h"
#include "rtp/payload_types.h"

#include <algorithm>

namespace SDP {
namespace {

// One row can be searched by either name. As the first match counts, "PCM" becomes "L24", "MPA"
// becomes "MP3" and the data channel becomes "JSON". A rate or size of 0 means that the row says
// nothing about it.
struct Codec {
  std::string_view encoding;
  std::string_view name;
  uint32_t videoRate = 0;
  uint32_t sampleSize = 0;
};

/// In either direction the first row that matches counts.
constexpr Codec kCodecs[] = {{"H265", "HEVC", 90000},
                             {"H264", "H264", 90000},
                             {"VP8", "VP8", 90000},
                             {"VP9", "VP9", 90000},
                             {"AV1", "AV1", 90000},
                             {"AC3", "AC3"},
                             {"PCMA", "ALAW"},
                             {"PCMU", "ULAW"},
                             {"L24", "PCM", 0, 24},
                             {"L20", "PCM", 0, 20},
                             {"L16", "PCM", 0, 16},
                             {"L8", "PCM", 0, 8},
                             {"MPA", "MP3"},
                             {"MPA", "MP2"},
                             {"MPEG4-GENERIC", "AAC"},
                             {"OPUS", "opus"},
                             {kDataChannelEncoding, "JSON"},
                             {kDataChannelEncoding, "subtitle"}};

/// An empty row for an unknown name.
Codec findCodec(std::string_view Codec::*column, std::string_view name) {
  // The match is exact, case included: "OPUS" is found in the encoding column, "opus" only in the
  // name column.
  const auto *found = std::ranges::find(kCodecs, name, column);
  return found == std::end(kCodecs) ? Codec() : *found;
}

/// Logs a name without a counterpart, unless it stands for error correction and so is no codec.
bool reportUnknown(const std::string &name, std::string_view counterpart) {
  if (!counterpart.empty() || name == "ULPFEC" || name == "RED") return false;
  VESK_LOG(Error, "%s support not implemented", name.c_str());
  return true;
}

// A payload type without a fixed meaning gives a blank format, so that firstSet moves on to the
// next source.
RTP::StaticFormat implied(uint64_t payloadType) {
  const RTP::StaticFormat *format = RTP::staticFormat(payloadType);
  return format ? *format : RTP::StaticFormat{};
}

uint32_t firstSet(uint32_t value, uint32_t fallback) { return value ? value : fallback; }

} // namespace

std::string codecRTP2Vesk(const std::string &encoding) {
  const std::string_view codec = findCodec(&Codec::encoding, encoding).name;
  reportUnknown(encoding, codec);
  return std::string(codec);
}

std::string codecVesk2RTP(const std::string &codec) {
  const std::string_view encoding = findCodec(&Codec::name, codec).encoding;
  // An unknown server codec also leaves a stack trace, which shows the caller that asked for it.
  // The error correction names do not.
  if (reportUnknown(codec, encoding)) show_stackframe();
  return std::string(encoding);
}

uint32_t MediaFormat::getAudioSampleRate() const { return firstSet(audioSampleRate, implied(payloadType).rate); }

uint32_t MediaFormat::getAudioNumChannels() const { return firstSet(audioNumChannels, implied(payloadType).channels); }

uint32_t MediaFormat::getAudioBitSize() const {
  // For L16 on a dynamic payload type the field and the payload type give nothing, and the table
  // supplies 16.
  return firstSet(audioBitSize,
                  firstSet(implied(payloadType).size, findCodec(&Codec::encoding, encodingName).sampleSize));
}

uint32_t MediaFormat::getVideoRate() const {
  return firstSet(videoRate, findCodec(&Codec::encoding, encodingName).videoRate);
}

// Asking for the audio rate first works because parseRtpMapLine sets it in audio sections only:
// opus mapped at 48000 stops there, while H264 on a dynamic payload type goes on to 90000.
uint32_t MediaFormat::getVideoOrAudioRate() const { return firstSet(getAudioSampleRate(), getVideoRate()); }

std::string MediaFormat::getFormatParameterForName(const std::string &name) const {
  // The keys are in lower case, so the name has to be lowered as well before the search.
  const auto found = formatParameters.find(Util::lowerCased(name));
  return found == formatParameters.end() ? "" : found->second;
}

int32_t MediaFormat::getPacketizationModeForH264() const {
  if (encodingName != "H264") {
    VESK_LOG(Error, "Encoding is not H264.");
    return -1;
  }
  const std::string mode = getFormatParameterForName("packetization-mode");
  if (mode.empty())
    VESK_LOG(Warn, "No packetization-mode found for this format. We default to packetization-mode = 0.");
  // An absent parameter counts as mode 0, which differs from the -1 for another encoding.
  return static_cast<int32_t>(Util::leadingInteger(mode));
}

std::string MediaFormat::getProfileLevelIdForH264() const {
  // An H264 format without the parameter also gives an empty string, but logs nothing.
  if (encodingName == "H264") return getFormatParameterForName("profile-level-id");
  VESK_LOG(Error, "Encoding is not H264, cannot get profile-level-id.");
  return {};
}

} // namespace SDP
