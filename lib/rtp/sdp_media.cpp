/*
 * Fills one m= section of an offer line by line and finds formats in it. parseMediaLine has to
 * come first, because it creates the entries of `formats` that the a=rtpmap, a=fmtp and a=rtcp-fb
 * parsers look up by payload type and complete. Lookups by name depend on the encoding names set
 * during that parsing, and a retransmission format is tied to its original by the apt parameter.
 */
#include "rtp/sdp_media.h"

#include "base/log.h"
#include "base/strings.h"
#include "rtp/sdp_text.h"

#include <span>

namespace SDP {
namespace {

/// One feedback line can apply to every format, so both need a limit.
constexpr size_t kMostFormats = 128;
// Counted per format, so a section with 128 formats holds at most 4096 values.
constexpr size_t kMostFeedbackValues = 32;

bool refuse(const std::string &reason) {
  VESK_LOG(Error, "%s", reason.c_str());
  return false;
}

bool hasBlank(std::string_view text) { return text.find(' ') != std::string_view::npos; }

} // namespace

bool Media::parseMediaLine(const std::string &line) {
  const std::vector<std::string> fields = sdp_split(line, " ", false);
  if (fields.empty()) return refuse("Invalid media line.");
  if (fields[0] != "m=audio" && fields[0] != "m=video" && fields[0] != "m=application")
    return refuse("Unhandled media type: `" + fields[0] + "`.");
  // The fields are type, port, protocol and then the formats, so "m=video 9 UDP/TLS/RTP/SAVPF 96
  // 97" has five. The port is not kept, and a line without formats passes here but leaves the
  // section false as a bool.
  if (fields.size() < 3 || fields.size() > 3 + kMostFormats) return refuse("Invalid media line.");
  type = fields[0] == "m=application" ? "meta" : fields[0].substr(2);
  protocol = fields[2];
  for (const std::string &field : std::span(fields).subspan(3)) {
    const uint64_t payloadType = Util::leadingInteger(field);
    // A data channel gets its encoding name at once. Other formats stay unnamed, and so false as a
    // bool, until their a=rtpmap line is read. A repeated payload type replaces its entry, though
    // payloadTypesText lists it twice.
    formats[payloadType] = {.payloadType = payloadType,
                            .encodingName = field == "webrtc-datachannel" ? kDataChannelEncoding : ""};
    payloadTypesText += (payloadTypesText.empty() ? "" : " ") + field;
  }
  return true;
}

bool Media::parseRtpMapLine(const std::string &line) {
  MediaFormat *format = getFormatForSdpLine(line);
  if (!format) return refuse("Cannot parse the a=rtpmap line because we did not find the track for the payload type.");
  const RtpMap mapping(line);
  format->encodingName = mapping.name;
  format->rtpmapText = textAfter(line, "=");
  // A video rate is not stored; getVideoRate then takes it from the codec table.
  if (type == "audio") {
    format->audioSampleRate = mapping.rate;
    format->audioNumChannels = mapping.channels;
  }
  return true;
}

bool Media::parseRtspControlLine(const std::string &line) {
  if (!line.starts_with("a=control:"))
    return refuse("Cannot parse the given rtsp control url line because it's incorrectly formatted: `" + line + "`.");
  controlUrl = textAfter(line, ":");
  return !controlUrl.empty() || refuse("Failed to parse the rtsp control line.");
}

bool Media::parseFrameRateLine(const std::string &line) {
  if (!line.starts_with("a=framerate:"))
    return refuse("Cannot parse the `a=framerate:` line because it's incorrectly formatted: `" + line + "`.");
  // Stored per 1000 s, so "a=framerate:25" gives 25000.
  frameRate = Util::leadingDouble(textAfter(line, ":")) * 1000;
  return true;
}

bool Media::parseFormatParametersLine(const std::string &line) {
  MediaFormat *format = getFormatForSdpLine(line);
  if (!format)
    return refuse(
        "No format found for the given `a=fmtp:` line. The payload type (<fmt>) should be part of the media line.");
  sdp_get_all_name_values_from_string(textAfter(line, " "), format->formatParameters);
  // "a=fmtp:97 apt=96" makes 97 the format that getRetransMissionFormatForPayloadType finds for
  // 96.
  if (format->formatParameters.contains("apt"))
    format->aptPayloadType = Util::leadingInteger(format->formatParameters["apt"]);
  return true;
}

bool Media::parseRtcpFeedbackLine(const std::string &line) {
  std::vector<MediaFormat *> targets;
  // The wildcard has to be tested first, since "*" is no payload type that could be looked up.
  if (line.starts_with("a=rtcp-fb:*")) {
    if (formats.empty())
      return refuse("num_formats is 0. Seems like no format has been added. Invalid media line in SDP maybe?");
    for (auto &[payloadType, format] : formats) targets.push_back(&format);
  } else if (MediaFormat *format = getFormatForSdpLine(line)) {
    targets.push_back(format);
  } else {
    return refuse(
        "No format found for the given `a=rtcp-fb` line. The payload type (<fmt>) should be part of the media line.");
  }
  const std::string_view value = textAfter(line, " ");
  if (value.empty()) return refuse("The given `a=rtcp-fb` line doesn't contain a rtcp-fb-val.");
  // All targets are checked before the first is changed, so a refused line leaves every format as
  // it was. A format that is already full refuses even a value it holds.
  for (const MediaFormat *format : targets) {
    if (format->rtcpFeedbackValues.size() >= kMostFeedbackValues) return refuse("Too many `a=rtcp-fb` lines.");
  }
  for (MediaFormat *format : targets) format->rtcpFeedbackValues.emplace(value);
  return true;
}

bool Media::parseFingerprintLine(const std::string &line) {
  if (line.find(':') == std::string::npos) return refuse("Invalid `a=fingerprint:<hash> <value>` line, no `:` found.");
  // The digest has colons of its own, so the cut belongs at the first one: "a=fingerprint:sha-256
  // AB:CD" gives the hash "sha-256" and the value "AB:CD". A refused line leaves an inherited
  // fingerprint in place.
  const std::string_view value = textAfter(line, ":");
  if (!hasBlank(value)) return refuse("Invalid `a=fingerprint:<hash> <value>` line, no <space> found after `:`.");
  fingerprintHash = textBefore(value, " ");
  fingerprintValue = textAfter(value, " ");
  return true;
}

bool Media::parseSSRCLine(const std::string &line) {
  constexpr size_t kPrefixSize = std::string_view("a=ssrc:").size();
  // Once an SSRC is known, later lines are accepted without being read.
  if (ssrc) return true;
  if (!hasBlank(line)) return refuse("Failed to parse the `a=ssrc:<ssrc>` line.");
  // A blank inside the prefix would leave less text than substr skips, and substr would throw.
  if (line.find(' ') < kPrefixSize) return refuse("We found an invalid space position. Cannot get SSRC.");
  const uint64_t number = Util::leadingInteger(textBefore(line, " ").substr(kPrefixSize));
  // A number above 32 bits becomes 0, which counts as unset, so the next a=ssrc line is still
  // read.
  ssrc = number <= UINT32_MAX ? number : 0;
  return true;
}

MediaFormat *Media::getFormatForSdpLine(const std::string &line) {
  if (uint64_t payloadType = 0; sdp_extract_payload_type(line, payloadType))
    return getFormatForPayloadType(payloadType);
  VESK_LOG(Error, "Cannot get track for the given SDP line: %s", line.c_str());
  return nullptr;
}

// The map does not move its entries, so the pointer outlives later insertions, but it belongs to
// this Media and not to a copy of it.
MediaFormat *Media::getFormatForPayloadType(uint64_t payloadType) {
  if (const auto found = formats.find(payloadType); found != formats.end()) return &found->second;
  VESK_LOG(Error, "No format found for payload type: %" PRIu64 ".", payloadType);
  return nullptr;
}

// If several formats share the encoding, the lowest payload type wins. An unknown codec turns into
// an empty name, which matches nothing.
MediaFormat *Media::getFormatForEncodingName(const std::string &codec) {
  const std::vector<MediaFormat *> matches = getFormatsForEncodingName(codecVesk2RTP(codec));
  return matches.empty() ? nullptr : matches.front();
}

std::vector<MediaFormat *> Media::getFormatsForEncodingName(const std::string &encoding) {
  const std::string wanted = string_to_upper(encoding);
  std::vector<MediaFormat *> matches;
  for (auto &[payloadType, format] : formats) {
    // Without the test for an empty name, an unknown codec would match the formats that have no
    // a=rtpmap line.
    if (!wanted.empty() && format.encodingName == wanted) matches.push_back(&format);
  }
  return matches;
}

MediaFormat *Media::getRetransMissionFormatForPayloadType(uint64_t payloadType) {
  for (MediaFormat *format : getFormatsForEncodingName("RTX")) {
    if (format->aptPayloadType == payloadType) return format;
  }
  return nullptr;
}

} // namespace SDP
