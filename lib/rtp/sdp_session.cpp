/*
 * Reads an offer into sections, credentials and candidate addresses. parseSDP walks the lines
 * once: those before the first m= line set defaults, each m= line starts a section from these
 * defaults, and the attributes after it go to that section. Candidates are gathered for the whole
 * session, wherever they stand. An attribute that its parser refuses is skipped, while a bad m=
 * line ends the parse with false.
 */
#include "rtp/sdp_session.h"

#include "base/log.h"
#include "base/strings.h"
#include "rtp/sdp_text.h"

#include <algorithm>
#include <arpa/inet.h>

namespace SDP {
namespace {

/// Each may keep the thread waiting for a name server of the peer's choosing.
constexpr size_t kMostNameLookups = 16;

// Pairs the start of a line with the parser that takes it. Their results are not looked at, as
// each logs its own refusal.
constexpr std::pair<std::string_view, bool (Media::*)(const std::string &)> kLineParsers[] = {
    {"a=rtpmap", &Media::parseRtpMapLine},         {"a=control:", &Media::parseRtspControlLine},
    {"a=framerate:", &Media::parseFrameRateLine},  {"a=fmtp:", &Media::parseFormatParametersLine},
    {"a=rtcp-fb:", &Media::parseRtcpFeedbackLine}, {"a=ssrc:", &Media::parseSSRCLine}};

// A host name is whatever is neither a numeric IPv4 nor a numeric IPv6 address. The buffer is of
// the larger IPv6 type, so it has room for both.
bool isHostName(const std::string &host) {
  in6_addr address;
  return inet_pton(AF_INET, host.c_str(), &address) != 1 && inet_pton(AF_INET6, host.c_str(), &address) != 1;
}

/// These may also stand at the session level.
void readDtlsAttribute(const std::string &line, Media &section) {
  if (line.starts_with("a=setup")) sdp_get_attribute_value(line, section.setupMethod);
  if (line.starts_with("a=fingerprint")) section.parseFingerprintLine(line);
}

void readSectionAttribute(const std::string &line, Media &section, bool keepExtensions) {
  for (const auto &[prefix, parse] : kLineParsers) {
    if (line.starts_with(prefix)) (section.*parse)(line);
  }
  for (const std::string_view direction : {"a=sendonly", "a=sendrecv", "a=recvonly"}) {
    // Dropping "a=" leaves the bare word that hasDirection compares with. If a section has several
    // such lines, the last one counts.
    if (line.starts_with(direction)) section.direction = direction.substr(2);
  }
  if (line.starts_with("a=rtcp-mux")) section.rtcpMux = true;
  if (line.starts_with("a=rtcp-rsize")) section.rtcpReducedSize = true;
  if (line.starts_with("a=mid:")) sdp_get_attribute_value(line, section.mediaId);
  if (line.starts_with("a=extmap:") && keepExtensions) section.extmapLines.insert(line);
}

} // namespace

// Nothing is cleared first, so sections and candidates add to those already held, and the sections
// read before a failure stay.
bool Session::parseSDP(const std::string &description) {
  if (description.empty()) {
    VESK_LOG(Fail, "Requested to parse an empty SDP.");
    return false;
  }
  Media sessionLevel;
  // Null until the first m= line, and that is how attributes are known to be at the session level.
  Media *section = nullptr;
  bool namesMozilla = false;
  for (const std::string &line : linesOf(description)) {
    // Once set, this stays set, but a=extmap lines that came before the word are not kept.
    namesMozilla |= line.find("mozilla") != std::string::npos;
    if (line.starts_with("a=candidate:")) {
      addCandidate(line);
    } else if (line.starts_with("m=")) {
      if (!addSection(line, sessionLevel)) return false;
      section = &media.back();
    } else {
      readCredentials(line, section);
      readDtlsAttribute(line, section ? *section : sessionLevel);
      if (section) readSectionAttribute(line, *section, namesMozilla);
    }
  }
  return description.size() <= kLargestDescription;
}

bool Session::addSection(const std::string &line, const Media &sessionLevel) {
  Media section = sessionLevel;
  section.iceUfrag = iceUfrag;
  section.icePwd = icePwd;
  // The section joins the list only after its m= line has parsed, so a refused one leaves no
  // half-filled entry.
  if (media.size() >= kMostSections || !section.parseMediaLine(line)) {
    VESK_LOG(Error, "Failed to parse the m= line.");
    return false;
  }
  media.push_back(std::move(section));
  return true;
}

void Session::readCredentials(const std::string &line, Media *section) {
  const auto read = [&](std::string &ofSession, std::string Media::*ofSection) {
    std::string &target = section ? section->*ofSection : ofSession;
    // The first value found also becomes the session's, even if it stood in a section. If only the
    // first section names a ufrag "abcd", a second section without one starts with "abcd" from
    // addSection.
    if (sdp_get_attribute_value(line, target) && ofSession.empty()) ofSession = target;
  };
  if (line.starts_with("a=ice-ufrag")) read(iceUfrag, &Media::iceUfrag);
  if (line.starts_with("a=ice-pwd")) read(icePwd, &Media::icePwd);
}

void Session::addCandidate(const std::string &line) {
  // Foundation, component, transport and priority come before these two, so a usable line has at
  // least six fields.
  constexpr size_t kAddress = 4, kPort = 5;
  const std::vector<std::string> fields = sdp_split(line, " ", true);
  if (fields.size() <= kPort) {
    VESK_LOG(Warn, "Ignoring incomplete candidate: %s", line.c_str());
    return;
  }
  // Numeric addresses stop at the first test and are not counted. The counter belongs to the
  // session, so the 17th host name is dropped whichever section it is in.
  if (isHostName(fields[kAddress]) && ++namedCandidates > kMostNameLookups) {
    VESK_LOG(Warn, "Too many candidates with a host name, ignoring %s", fields[kAddress].c_str());
    return;
  }
  const auto port = static_cast<uint16_t>(Util::leadingInteger(fields[kPort]));
  // One name can stand for several addresses of both IP families, and each is kept.
  for (const Socket::Address &address : Socket::getAddrs(fields[kAddress], port, AF_UNSPEC, true))
    candidateAddresses.insert(address);
}

Media *Session::getMediaForType(const std::string &type) {
  const auto found = std::ranges::find(media, type, &Media::type);
  return found == media.end() ? nullptr : &*found;
}

// `codec` is the server's name, so "HEVC" finds an H265 format. Only the first section of the type
// is searched, and the two warnings tell a missing section from a missing format.
MediaFormat *Session::getMediaFormatByEncodingName(const std::string &type, const std::string &codec) {
  Media *section = getMediaForType(type);
  if (!section) {
    VESK_LOG(Warn, "No SDP::Media found for media type %s.", type.c_str());
    return nullptr;
  }
  MediaFormat *format = section->getFormatForEncodingName(codec);
  if (!format) VESK_LOG(Warn, "No SDP::MediaFormat found for encoding name %s.", codec.c_str());
  return format;
}

// True if at least one section has exactly this direction, given without "a=", as in "sendonly".
bool Session::hasDirection(std::string_view direction) const {
  return std::ranges::find(media, direction, &Media::direction) != media.end();
}

} // namespace SDP
