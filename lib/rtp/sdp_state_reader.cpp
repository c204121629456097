// Makes the tracks of an RTSP session from its description.
#include "rtp/sdp_state.h"

#include "base/encode.h"
#include "base/log.h"
#include "base/strings.h"
#include "rtp/nal_units.h"
#include "rtp/sdp_text.h"
#include "stream/kxsc_meta.h"

#include <algorithm>
#include <span>

namespace SDP {
namespace {

using Lines = std::span<const std::string>;

/// Numbers that are 0 stay as the "a=rtpmap" line gives them.
struct Encoding {
  // Compared with RtpMap::name, which is upper-cased, so an entry must be in upper case to be
  // found.
  std::string_view name;
  std::string_view codec;
  uint32_t rate = 0;
  uint16_t size = 0;
};
// "L16/44100/2" becomes PCM with 16 bits, and keeps 44100 Hz and 2 channels from the line. Video
// entries need their rate here, because readMapping takes the line's rate for audio only.
constexpr Encoding kEncodings[] = {{"H264", "H264", 90000}, {"H265", "HEVC", 90000},
                                   {"VP8", "VP8", 90000},   {"VP9", "VP9", 90000},
                                   {"OPUS", "opus", 48000}, {"PCMA", "ALAW"},
                                   {"PCMU", "ULAW"},        {"L8", "PCM", 0, 8},
                                   {"L16", "PCM", 0, 16},   {"L20", "PCM", 0, 20},
                                   {"L24", "PCM", 0, 24},   {"PCM", "PCM", 0, 24},
                                   {"MPA", "MP3"},          {"MPEG4-GENERIC", "AAC", 0, 16}};

// Pairs a parameter of the "a=fmtp" line with the depacketizer member that takes it:
// "sizelength=13" sets sizeLength to 13. The case of the names does not matter to getParamInt.
constexpr std::pair<std::string_view, uint64_t RTP::toKXSC::*> kAacParameters[] = {
    {"constantsize", &RTP::toKXSC::constantSize},
    {"sizelength", &RTP::toKXSC::sizeLength},
    {"indexlength", &RTP::toKXSC::indexLength},
    {"indexdeltalength", &RTP::toKXSC::indexDeltaLength},
    {"ctsdeltalength", &RTP::toKXSC::ctsDeltaLength},
    {"dtsdeltalength", &RTP::toKXSC::dtsDeltaLength},
    {"auxiliarydatasizelength", &RTP::toKXSC::auxiliaryDataSizeLength}};

/// The blank-separated fields after "x=", with at least `count` of them.
std::vector<std::string> fieldsOf(std::string_view line, size_t count) {
  // The line must have at least its two-character prefix, or substr throws. Two blanks in a row
  // give an empty field between them. The padding below lets callers index up to `count` without a
  // check.
  std::vector<std::string> fields = sdp_split(line.substr(2), " ", true);
  fields.resize(std::max(fields.size(), count));
  return fields;
}

// The last "c=" line wins, and `address` is the fallback when there is none. The third field is
// cut at "/", so "c=IN IP4 host/127" gives "host". A line with fewer fields gives an empty
// address, which bindUDPPort refuses.
std::string connectionAddress(Lines lines, std::string address) {
  for (const std::string &line : lines) {
    if (line.starts_with("c=")) address = textBefore(fieldsOf(line, 3)[2], "/");
  }
  return address;
}

/// Takes the first line, and those after it up to the next "m=" line.
Lines takeSection(Lines &lines) {
  // Starts at 1 so that the section's own "m=" line does not end it. `lines` must not be empty,
  // since one line is taken in any case.
  size_t size = 1;
  while (size < lines.size() && !lines[size].starts_with("m=")) ++size;
  const Lines section = lines.first(size);
  lines = lines.subspan(size);
  return section;
}

/// Fills one new track from its section. The steps that give false refuse the track.
class SectionReader {
public:
  // The lookups create the map entries, which is why parseSDP erases them when read() gives false.
  // References into a std::map stay valid while other tracks are added.
  SectionReader(State &session, size_t trackIndex)
      : state(session), meta(*session.targetMeta), index(trackIndex), track(session.tracks[index]),
        depacketizer(session.depacketizers[index]) {}

  // For "m=video 5000 RTP/AVP 96" the type is "video", the port "5000" and the format "96";
  // further formats on the line are not used. Type and ID are stored first, since later steps read
  // the type back from meta. False stands for a refused track, and no port has been bound by then.
  bool read(Lines section, const std::string &sessionAddress) {
    const std::vector<std::string> fields = fieldsOf(section[0], 4);
    const std::string &type = fields[0], &port = fields[1], &protocol = fields[2], &format = fields[3];
    if (type != "audio" && type != "video") return refuse("Media type", type);
    if (!protocol.starts_with("RTP/AVP")) return refuse("Media transport", protocol);
    meta.setType(index, type);
    meta.setID(index, index);
    if (format.empty()) {
      configureDepacketizer();
    } else {
      readPayloadType(format);
      // Stops at the first line that refuses the track, so the lines after it are not applied.
      if (!std::ranges::all_of(section.subspan(1), [this](const std::string &line) { return readLine(line); }))
        return false;
    }
    // A "c=" line in the section overrides the session's address. Failing to bind is logged and
    // does not refuse the track, whose transport a later SETUP can still settle.
    if (!track.bindUDPPort(port, connectionAddress(section, sessionAddress)))
      VESK_LOG(Fail, "Failed to bind ports for given port info: %s", port.c_str());
    return true;
  }

private:
  static bool refuse(const char *what, const std::string &value) {
    VESK_LOG(Warn, "%s not supported: %s", what, value.c_str());
    return false;
  }

  // Has to be called again after a change to the codec or sound in meta, so that the depacketizer
  // is given the new values.
  void configureDepacketizer() {
    depacketizer.setProperties(meta, index);
    VESK_LOG(High, "Incoming track %s", meta.getTrackIdentifier(index).c_str());
  }

  void setSound(uint32_t rate, uint16_t channels, uint16_t size) {
    meta.setRate(index, rate);
    meta.setChannels(index, channels);
    meta.setSize(index, size);
  }

  // A static type sets codec and sound at once, so its section can do without an "a=rtpmap" line.
  // Any other type leaves the codec empty until readMapping finds one.
  void readPayloadType(const std::string &text) {
    payloadType = Util::leadingInteger(text);
    if (const RTP::StaticFormat *format = RTP::staticFormat(payloadType)) {
      VESK_LOG(Info, "%s payload type", format->description);
      meta.setCodec(index, format->codec);
      setSound(format->rate, format->channels, format->size);
      configureDepacketizer();
    } else if (payloadType >= 96 && payloadType <= 127) {
      VESK_LOG(High, "Dynamic payload type (%" PRId64 ") detected", payloadType);
    } else {
      VESK_LOG(High, "Payload type %" PRId64 " not recognized. Assuming it's dynamic", payloadType);
    }
  }

  bool readLine(const std::string &line) {
    const std::string_view value = textAfter(line, ":");
    // "a=rtpmap:97 ..." in a section read as format 96 is not ours; it falls through to the log
    // line below and changes nothing.
    const bool isOurFormat = Util::leadingInteger(value) == payloadType;
    if (line.starts_with("a=rtpmap") && isOurFormat) return readMapping(RtpMap(line));
    if (line.starts_with("a=fmtp:") && isOurFormat) {
      // Stored before it is applied, because the parameters may come ahead of the "a=rtpmap" line.
      // The codec is then still empty, nothing is applied yet, and readMapping does it later.
      track.formatParams = value;
      return applyFormatParameters();
    }
    if (line.starts_with("a=control:")) {
      // The value starts after the first ":", so a full URL keeps its own colons.
      track.controlPath = value;
    } else if (line.starts_with("a=framerate:")) {
      const double rate = Util::leadingDouble(value) * 1000;
      // The range is checked before the cast, because converting a double that does not fit in
      // uint32_t is undefined.
      if (!meta.getRate(index) && rate > 0 && rate <= UINT32_MAX) meta.setRate(index, static_cast<uint32_t>(rate));
    } else if (!line.starts_with("a=framesize:") && !line.starts_with("a=cliprect:") && !line.starts_with("b=")) {
      VESK_LOG(Info, "Unhandled SDP line for track %zu: %s", index, line.c_str());
    }
    return true;
  }

  // The line's own numbers go in first, so that the table can override them. An unknown name keeps
  // the codec of a static payload type; if there is none, the track stays without a codec and is
  // not refused.
  bool readMapping(const RtpMap &mapping) {
    if (meta.getType(index) == "audio") setSound(mapping.rate, mapping.channels, meta.getSize(index));
    const auto *encoding = std::ranges::find(kEncodings, mapping.name, &Encoding::name);
    if (encoding != std::end(kEncodings)) setEncoding(*encoding);
    if (meta.getCodec(index).empty()) {
      VESK_LOG(Error, "Unsupported RTP mapping: %s", mapping.text.c_str());
      return true;
    }
    configureDepacketizer();
    return track.formatParams.empty() || applyFormatParameters();
  }

  void setEncoding(const Encoding &encoding) {
    meta.setCodec(index, encoding.codec);
    if (encoding.rate) meta.setRate(index, encoding.rate);
    if (encoding.size) meta.setSize(index, encoding.size);
    if (encoding.codec == "opus") meta.setInit(index, RTP::kOpusHead);
    // Its 90 kHz clock says nothing about the sound.
    if (encoding.codec == "MP3") setSound(0, 0, 0);
  }

  // Of the three codecs handled here, only AAC can refuse the track. With H264 or HEVC, incomplete
  // parameter sets merely leave the init data unmade.
  bool applyFormatParameters() {
    const std::string codec = meta.getCodec(index);
    if (codec == "H264") applyH264Parameters();
    if (codec == "HEVC") applyHevcParameters();
    return codec != "AAC" || applyAacParameters();
  }

  bool applyAacParameters() {
    // The comparison is exact, so a missing mode or one in another case refuses the track too.
    if (const std::string mode = track.getParamString("mode"); mode != "AAC-hbr") {
      VESK_LOG(Fail, "AAC transport mode not supported: %s", mode.c_str());
      return false;
    }
    // A parameter that is absent sets its member to 0, so nothing is left from an earlier "a=fmtp"
    // line.
    for (const auto &[name, member] : kAacParameters) depacketizer.*member = track.getParamInt(name);
    depacketizer.randomAccessIndication = track.getParamInt("randomaccessindication") != 0;
    // The text is hexadecimal: "1210" gives the two bytes 0x12 and 0x10. With no configuration the
    // track is kept, and its init data is left alone.
    const std::string config = Encodings::Hex::decode(track.getParamString("config"));
    if (config.empty()) return true;
    meta.setInit(index, config);
    // The RTP clock stays that of the mapping, which the configuration's sample rate need not equal.
    depacketizer.setInit(config);
    return true;
  }

  void applyH264Parameters() {
    // Cleared because this can run more than once for a track, and the loop below fills only an
    // empty set. The first SPS and the first PPS win, in whichever order they are listed.
    track.h264Sps = track.h264Pps = "";
    for (const std::string &text : sdp_split(track.getParamString("sprop-parameter-sets"), ",", false)) {
      const std::string unit = Encodings::Base64::decode(text);
      if (track.h264Sps.empty() && RTP::isAvcSps(unit)) track.h264Sps = unit;
      if (track.h264Pps.empty() && RTP::isAvcPps(unit)) track.h264Pps = unit;
    }
    state.updateH264Init(index);
  }

  void applyHevcParameters() {
    // Each kind has its own parameter here, unlike H264 with its single list. updateH265Init makes
    // the init data once the required sets are there.
    for (const char *name : {"sprop-vps", "sprop-sps", "sprop-pps"})
      RTP::addHevcParameterSet(track.hevcParameterSets, Encodings::Base64::decode(track.getParamString(name)));
    state.updateH265Init(index);
  }

  State &state;
  KXSC::Meta &meta;
  // Must stay declared ahead of `track` and `depacketizer`, whose initializers use it; members are
  // initialized in the order of declaration.
  const size_t index;
  Track &track;
  RTP::toKXSC &depacketizer;
  int64_t payloadType = 0;
};

} // namespace

void State::parseSDP(const std::string &description) {
  VESK_LOG(DontEven, "Parsing %zu-byte SDP", description.size());
  if (description.empty()) {
    VESK_LOG(Fail, "SDP buffer is empty!");
    return;
  }
  const std::vector<std::string> lines = linesOf(description);
  for (const std::string &line : lines) VESK_LOG(DontEven, "Parsing SDP line: %s", line.c_str());

  Lines rest(lines);
  // A description that starts with "m=" has no session part. After this step `rest` is empty or
  // starts with an "m=" line, as fieldsOf and SectionReader expect. The spans point into `lines`,
  // which has to outlive them.
  const Lines head = rest.empty() || rest[0].starts_with("m=") ? Lines() : takeSection(rest);
  const std::string address = connectionAddress(head, "127.0.0.1");
  for (size_t count = 0; !rest.empty(); ++count) {
    constexpr size_t kFragments = 60, kKeys = 60, kParts = 1800, kPages = 10;
    const Lines section = takeSection(rest);
    const size_t index =
        count < kMostSections ? targetMeta->addTrack(kFragments, kKeys, kParts, kPages) : KXSC::kNoTrack;
    if (index == KXSC::kNoTrack) {
      VESK_LOG(Warn, "Could not add new track, skipping");
    } else if (!SectionReader(*this, index).read(section, address)) {
      targetMeta->removeTrack(index);
      tracks.erase(index);
      depacketizers.erase(index);
    }
  }
  for (const size_t index : targetMeta->getValidTracks())
    VESK_LOG(Info, "Detected track %s", targetMeta->getTrackIdentifier(index).c_str());
}

} // namespace SDP
