/*
 * Builds the SDP answer to a WebRTC offer. The offer has to be parsed first; enabling a media type
 * then picks one offered format and copies it, with its section, into the answer. The text is
 * produced by a writer that goes through the offered sections in their order, accepts the enabled
 * ones and refuses the rest; direction, candidates and fingerprint must be set by then. An enabled
 * choice can also be carried over into stream metadata, independently of the text.
 */
#include "rtp/sdp_answer.h"

#include "base/log.h"
#include "rtp/random_id.h"
#include "rtp/sdp_text.h"
#include "stream/kxsc_meta.h"

#include <algorithm>
#include <tuple>

namespace SDP {
namespace {

/// Constrained Baseline, which every browser takes.
constexpr std::string_view kProfileLevel = "42e01f";

/// Whether a type is enabled, its section and its format.
template <typename AnyAnswer>
auto choiceFor(AnyAnswer &answer, const std::string &type) {
  // The tuple holds references, so enableMedia can assign all three members at once, while the
  // writer reads them through a const answer. Whatever is neither video nor audio counts as meta.
  if (type == "video") return std::tie(answer.videoEnabled, answer.videoMedia, answer.videoFormat);
  if (type == "audio") return std::tie(answer.audioEnabled, answer.audioMedia, answer.audioFormat);
  return std::tie(answer.metaEnabled, answer.metaMedia, answer.metaFormat);
}

size_t profileLikeness(const MediaFormat &format) {
  const std::string id = format.getProfileLevelIdForH264();
  // This is the length of the common prefix: 42001f scores 2 against 42e01f, and 42e034 scores 4.
  return std::ranges::mismatch(id, kProfileLevel).in1 - id.begin();
}

// Goes through the codecs in the caller's order and returns the first usable match. An H264 format
// with another profile is only remembered, so with "H264,VP8" an offered VP8 wins over it. The
// result points into the section, and is null if nothing fits.
const MediaFormat *chooseFormat(Media &section, const std::vector<std::string> &codecs) {
  const MediaFormat *fallback = nullptr;
  for (const std::string &codec : codecs) {
    for (const MediaFormat *format : section.getFormatsForEncodingName(codecVesk2RTP(codec))) {
      if (format->encodingName != "H264") return format;
      if (format->getPacketizationModeForH264() != 1) {
        VESK_LOG(Medium, "Skipping this H264 format because it uses a packetization mode we don't support.");
        continue;
      }
      if (format->getProfileLevelIdForH264() == kProfileLevel) return format;
      VESK_LOG(Medium, "Skipping this H264 format because it uses an unsupported profile-level-id.");
      // Only a strictly better likeness replaces the fallback, so among equals the one found first
      // stays.
      if (!fallback || profileLikeness(*format) > profileLikeness(*fallback)) fallback = format;
    }
  }
  VESK_LOG(Info, "Picking non-perfect match for codec string");
  return fallback;
}

bool describeTrack(KXSC::Meta &meta, size_t track, const char *type, const MediaFormat &format, uint32_t rate) {
  meta.setCodec(track, codecRTP2Vesk(format.encodingName));
  // The codec is read back to see whether the conversion gave a name. On failure the track keeps
  // that empty codec, and its type, rate and ID are not touched.
  if (meta.getCodec(track).empty()) {
    VESK_LOG(Fail, "Failed to convert the format codec into one that VeskServer understands. %s.",
             format.encodingName.c_str());
    return false;
  }
  meta.setType(track, type);
  meta.setRate(track, rate);
  meta.setID(track, format.payloadType);
  return true;
}

class AnswerWriter {
public:
  // The writer keeps a reference, so the answer must outlive it. Bundling applies when both video
  // and audio are enabled.
  explicit AnswerWriter(const Answer &source) : answer(source), bundled(source.videoEnabled && source.audioEnabled) {}

  /// Null when the answer can be written.
  const char *obstacle() const {
    if (answer.direction.empty()) return "Cannot create SDP answer; direction not set";
    if (answer.candidates.empty()) return "Cannot create SDP answer; candidate not set";
    if (answer.fingerprint.empty()) return "Cannot create SDP answer; fingerprint not set";
    // The BUNDLE line names sections by their media ID, so an ID is required only when there is
    // such a line.
    if (bundled && answer.videoMedia.mediaId.empty()) return "video media has no media id; necessary for BUNDLE.";
    if (bundled && answer.audioMedia.mediaId.empty()) return "audio media has no media id; necessary for BUNDLE.";
    return nullptr;
  }

  std::string write() {
    line("v=0");
    line("o=- ", Answer::generateSessionId(), " 0 IN IP4 0.0.0.0");
    line("s=-");
    line("t=0 0");
    line("a=ice-lite");
    if (bundled) writeBundle();
    for (const Media &offered : answer.offer.media) {
      const auto [enabled, section, format] = choiceFor(answer, offered.type);
      // An answer needs one section for each offered one, in the same order. Only the first of a
      // type can be accepted: a second video section is refused even when video is enabled.
      if (enabled && isFirstOfType(offered)) {
        writeAccepted(section, format);
        continue;
      }
      // Port 0 refuses the section; the offered formats are repeated because the line may not go
      // without any.
      writeSectionStart(offered, "0", offered.payloadTypesText);
      if (!isFirstOfType(offered)) writeMediaId(offered);
    }
    return text;
  }

private:
  // The fold appends the pieces from left to right, then the line end that SDP demands. Numbers
  // must be converted to text first, since a string would take an integer as a single character.
  template <typename... Pieces>
  void line(const Pieces &...pieces) {
    (text += ... += pieces) += "\r\n";
  }

  bool isFirstOfType(const Media &offered) const {
    // Compares addresses, so `offered` has to be an element of the offer itself; a copy would
    // never match.
    return &offered == &*std::ranges::find(answer.offer.media, offered.type, &Media::type);
  }

  /// Empty unless the section is video that is to be protected.
  std::string protectionType(const Media &section, std::string_view encoding) const {
    if (section.type != "video" || !(answer.lossPrevention & RTP::kUlpFec)) return {};
    for (const auto &[payloadType, format] : section.formats) {
      if (format.encodingName == encoding) return std::to_string(payloadType);
    }
    return {};
  }

  void writeBundle() {
    std::string ids;
    for (const Media &offered : answer.offer.media) {
      // Each ID brings its own leading space: video with ID 0 and audio with ID 1 give
      // "a=group:BUNDLE 0 1".
      if (offered.type != "meta" && isFirstOfType(offered)) ids += " " + offered.mediaId;
    }
    line("a=group:BUNDLE", ids);
  }

  void writeSectionStart(const Media &section, const char *port, const std::string &formats) {
    const bool isData = section.type == "meta";
    line("m=", isData ? "application" : section.type, " ", port, isData ? " UDP/DTLS/SCTP " : " UDP/TLS/RTP/SAVPF ",
         formats);
    line("c=IN IP4 0.0.0.0");
    line("a=", answer.direction);
  }

  void writeMediaId(const Media &section) {
    if (!section.mediaId.empty()) line("a=mid:", section.mediaId);
  }

  void writeAccepted(const Media &section, const MediaFormat &format) {
    const std::string payloadType = std::to_string(format.payloadType);
    const std::string red = protectionType(section, "RED"), ulpfec = protectionType(section, "ULPFEC");
    // ULPFEC travels inside RED, so both must be offered. With payload type 96, RED 116 and ULPFEC
    // 117 the formats read "96 116 117"; if either is absent, just "96".
    const bool hasFec = !red.empty() && !ulpfec.empty();
    const std::string formats = hasFec ? payloadType + " " + red + " " + ulpfec : payloadType;
    // Port 9 is a placeholder that marks the section as accepted; the real addresses follow as
    // candidates.
    writeSectionStart(section, "9", section.type == "meta" ? "webrtc-datachannel" : formats);
    writeTransport(section, format);
    if (hasFec) {
      line("a=rtpmap:", ulpfec, " ulpfec/90000");
      line("a=rtpmap:", red, " red/90000");
    }
    if (answer.lossPrevention & RTP::kNack) line("a=rtcp-fb:", payloadType, " nack");
    if (section.type == "video") line("a=rtcp-fb:", payloadType, " goog-remb");
    writeMediaId(section);
    writeFormatParameters(format, payloadType);
    for (const std::string &extension : section.extmapLines) {
      // Of the offered header extensions only the media ID is accepted, and only in a bundle,
      // where it tells which section a packet belongs to.
      if (bundled && extension.find("sdes:mid") != std::string::npos) line(extension);
    }
    // The priority is that of a host candidate with the highest local preference (RFC 8445).
    for (const std::string &address : answer.candidates)
      line("a=candidate:1 1 udp 2130706431 ", address, " ", std::to_string(answer.candidatePort), " typ host");
    line("a=end-of-candidates");
  }

  void writeTransport(const Media &section, const MediaFormat &format) {
    line("a=rtcp:9");
    // Passive leaves it to the offering side to start the DTLS handshake.
    line("a=setup:passive");
    line("a=fingerprint:sha-256 ", answer.fingerprint);
    // These credentials are the ones that enableMedia stored in the copied format, not those of
    // the offer.
    line("a=ice-ufrag:", format.iceUfrag);
    line("a=ice-pwd:", format.icePwd);
    if (section.type == "meta") {
      line("a=sctp-port:5000");
      line("a=max-message-size:262144");
    } else {
      line("a=rtcp-mux");
      line("a=rtcp-rsize");
      line("a=", format.rtpmapText);
    }
  }

  void writeFormatParameters(const MediaFormat &format, const std::string &payloadType) {
    if (format.encodingName == "OPUS") line("a=fmtp:", payloadType, " minptime=10;useinbandfec=1");
    if (format.encodingName != "H264") return;
    // The answer states 42e01f even when chooseFormat fell back to another profile, so an offered
    // 42001f is answered with 42e01f.
    if (format.getProfileLevelIdForH264() != kProfileLevel)
      VESK_LOG(Warn, "The selected profile-level-id was rewritten to %s", kProfileLevel.data());
    line("a=fmtp:", payloadType, " profile-level-id=", kProfileLevel,
         ";level-asymmetry-allowed=1;packetization-mode=1");
  }

  const Answer &answer;
  const bool bundled;
  std::string text;
};

} // namespace

bool Answer::parseOffer(const std::string &description) {
  if (offer.parseSDP(description)) return true;
  VESK_LOG(Fail, "Cannot parse given offer SDP.");
  return false;
}

bool Answer::enableMedia(const std::string &type, const std::string &codecs, const std::string &iceUfrag,
                         const std::string &icePwd) {
  Media *offered = offer.getMediaForType(type);
  if (!offered) {
    VESK_LOG(Info, "Cannot enable %s: not in offer", type.c_str());
    return false;
  }
  // A data channel may be enabled without naming a codec; JSON then stands in for it.
  const std::vector<std::string> names = splitString(codecs.empty() && type == "meta" ? "JSON" : codecs, ',');
  if (names.empty()) {
    VESK_LOG(Fail, "Cannot enable %s: there are no supported codecs", type.c_str());
    return false;
  }
  const MediaFormat *chosen = chooseFormat(*offered, names);
  if (!chosen) {
    VESK_LOG(Info, "Cannot enable %s; codec not found %s.", type.c_str(), codecs.c_str());
    return false;
  }
  // Working on a copy leaves the offer as parsed, which the writer still needs for the refused
  // sections.
  MediaFormat format = *chosen;
  format.rtcpFeedbackValues.clear();
  format.iceUfrag = iceUfrag;
  format.icePwd = icePwd;
  // Everything is stored in one step at the end, so a call that fails leaves an earlier choice for
  // this type in place.
  choiceFor(*this, type) = std::tuple(true, *offered, std::move(format));
  return true;
}

bool Answer::setupVideoKXSCTrack(KXSC::Meta &meta, size_t track) const {
  if (!videoEnabled) {
    VESK_LOG(Fail, "Video is disabled; cannot setup KXSC::Track.");
    return false;
  }
  if (!describeTrack(meta, track, "video", videoFormat, videoFormat.getVideoRate())) return false;
  VESK_LOG(Info, "Setup video track %zu for payload type %" PRIu64, track, videoFormat.payloadType);
  return true;
}

bool Answer::setupAudioKXSCTrack(KXSC::Meta &meta, size_t track) const {
  if (!audioEnabled) {
    VESK_LOG(Fail, "Audio is disabled; cannot setup KXSC::Track.");
    return false;
  }
  if (!describeTrack(meta, track, "audio", audioFormat, audioFormat.getAudioSampleRate())) return false;
  meta.setChannels(track, audioFormat.getAudioNumChannels());
  meta.setSize(track, audioFormat.getAudioBitSize());
  VESK_LOG(Info, "Setup audio track %zu for payload time %" PRIu64, track, audioFormat.payloadType);
  return true;
}

std::string Answer::toString() const {
  AnswerWriter writer(*this);
  const char *obstacle = writer.obstacle();
  if (!obstacle) return writer.write();
  VESK_LOG(Fail, "%s", obstacle);
  return {};
}

// The random part, below 2^31, sets apart sessions made in the same microsecond. toString draws a
// new ID each time it writes, so its text can differ between calls.
std::string Answer::generateSessionId() { return std::to_string(Util::getMicros() + RTP::randomId()); }

std::vector<std::string> Answer::splitString(const std::string &text, char delimiter) {
  std::vector<std::string> pieces = sdp_split(text, {&delimiter, 1}, true);
  // Dropping an empty last piece lets an empty codec list come out with no names, which
  // enableMedia then refuses.
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

} // namespace SDP
