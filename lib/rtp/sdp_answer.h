// Answers a WebRTC offer as an ICE-lite server in the passive DTLS role.
//
// Call `parseOffer`, `setDirection`, and `enableMedia` for each type that is wanted; set `candidates`, `candidatePort`
// and `fingerprint`; then send `toString()`. Only the first section of each type can be accepted.
#pragma once

#include "rtp/loss_prevention.h"
#include "rtp/sdp_session.h"

#include <deque>

namespace KXSC {
class Meta;
}

namespace SDP {

class Answer {
public:
  bool parseOffer(const std::string &description);
  bool hasVideo() { return offer.getMediaForType("video"); }
  bool hasAudio() { return offer.getMediaForType("audio"); }
  void setDirection(const std::string &value) { direction = value; }
  /// `type` is "video", "audio" or "meta"; `codecs` lists the server's codec names by preference, as in "H264,VP8".
  /// The credentials are the server's. A failure leaves an earlier choice in place.
  bool enableMedia(const std::string &type, const std::string &codecs, const std::string &iceUfrag,
                   const std::string &icePwd);
  /// Describe the chosen format in a track, whose id becomes the payload type.
  bool setupVideoKXSCTrack(KXSC::Meta &meta, size_t track) const;
  bool setupAudioKXSCTrack(KXSC::Meta &meta, size_t track) const;
  /// Empty, with a log line, when something that it needs is missing.
  std::string toString() const;

  static std::string generateSessionId();
  /// A delimiter at the very end starts no piece.
  static std::vector<std::string> splitString(const std::string &text, char delimiter);

  Session offer;
  /// Copies of the accepted sections, and the format chosen in each.
  Media videoMedia;
  Media audioMedia;
  Media metaMedia;
  MediaFormat videoFormat;
  MediaFormat audioFormat;
  MediaFormat metaFormat;
  bool audioEnabled = false;
  bool videoEnabled = false;
  bool metaEnabled = false;
  /// The server's addresses.
  std::deque<std::string> candidates;
  uint16_t candidatePort = 0;
  /// The SHA-256 of the server's certificate, as "AB:CD:...".
  std::string fingerprint;
  std::string direction;
  /// Bits of `RTP::LossPrevention`.
  uint8_t lossPrevention = 0;
};

} // namespace SDP
