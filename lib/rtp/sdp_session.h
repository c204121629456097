// The offer of a WebRTC peer: its media sections, ICE credentials and candidate addresses.
#pragma once

#include "net/socket_address.h"
#include "rtp/sdp_media.h"

namespace SDP {

class Session {
public:
  /// Adds to what the session holds. A bad attribute is logged and passed over; a bad "m=" line ends it with false.
  /// Blocks while the host names of candidates are resolved, which is done for the first 16.
  bool parseSDP(const std::string &description);

  /// The first section of that type, or null.
  Media *getMediaForType(const std::string &type);
  /// In that section, by the server's name of the codec; null without one.
  MediaFormat *getMediaFormatByEncodingName(const std::string &type, const std::string &codec);
  bool hasReceiveOnlyMedia() const { return hasDirection("recvonly"); }
  bool hasSendOnlyMedia() const { return hasDirection("sendonly"); }

  std::vector<Media> media;
  /// Those of the session level, or else the first that a section gives.
  std::string icePwd;
  std::string iceUfrag;
  std::set<Socket::Address> candidateAddresses;

private:
  void addCandidate(const std::string &line);
  bool addSection(const std::string &line, const Media &sessionLevel);
  void readCredentials(const std::string &line, Media *section);
  bool hasDirection(std::string_view direction) const;

  size_t namedCandidates = 0;
};

} // namespace SDP
