// One "m=" section of a WebRTC offer.
#pragma once

#include "rtp/sdp_media_format.h"

#include <vector>

namespace SDP {

/// The lookups give pointers into `formats`, or null, and go by ascending payload type.
class Media {
public:
  explicit operator bool() const { return !formats.empty() && !type.empty(); }

  // Each takes one line without its end, and logs why when it refuses it.
  bool parseMediaLine(const std::string &line);
  bool parseRtpMapLine(const std::string &line);
  bool parseRtspControlLine(const std::string &line);
  bool parseFrameRateLine(const std::string &line);
  bool parseFormatParametersLine(const std::string &line);
  bool parseRtcpFeedbackLine(const std::string &line);
  bool parseFingerprintLine(const std::string &line);
  bool parseSSRCLine(const std::string &line);

  MediaFormat *getFormatForSdpLine(const std::string &line);
  MediaFormat *getFormatForPayloadType(uint64_t payloadType);
  /// By the server's name of the codec.
  MediaFormat *getFormatForEncodingName(const std::string &codec);
  /// By the RTP name, in any case.
  std::vector<MediaFormat *> getFormatsForEncodingName(const std::string &encoding);
  MediaFormat *getRetransMissionFormatForPayloadType(uint64_t payloadType);
  std::string getIcePwdForFormat(const MediaFormat &format) const {
    return format.icePwd.empty() ? icePwd : format.icePwd;
  }
  uint32_t getSSRC() const { return ssrc; }

  /// "audio", "video", or "meta" for a data channel.
  std::string type;
  std::string protocol;
  std::string controlUrl;
  /// "sendonly", "sendrecv", "recvonly" or empty.
  std::string direction;
  /// These five are the session's unless the section has its own.
  std::string iceUfrag;
  std::string icePwd;
  std::string setupMethod;
  std::string fingerprintHash;
  std::string fingerprintValue;
  std::string mediaId;
  /// The first one named.
  uint32_t ssrc = 0;
  /// Frames per 1000 s.
  double frameRate = 0;
  bool rtcpMux = false;
  bool rtcpReducedSize = false;
  /// Whole lines, kept only from offers that name "mozilla".
  std::set<std::string> extmapLines;
  /// The formats of the "m=" line as it lists them.
  std::string payloadTypesText;
  std::map<uint64_t, MediaFormat> formats;
};

} // namespace SDP
