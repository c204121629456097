// One payload format of a WebRTC offer, and the names that codecs have there.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace SDP {

inline constexpr uint64_t kNoPayloadType = 9999;
inline constexpr const char *kDataChannelEncoding = "WEBRTC-DATACHANNEL";

/// Between upper-case RTP encoding names and the server's codec names. An unknown name is logged and gives "".
std::string codecRTP2Vesk(const std::string &encoding);
std::string codecVesk2RTP(const std::string &codec);

class MediaFormat {
public:
  explicit operator bool() const { return payloadType != kNoPayloadType && !encodingName.empty(); }

  uint64_t getPayloadType() const { return payloadType; }
  /// The field if it is set, else what the payload type or the encoding implies, else 0.
  uint32_t getAudioSampleRate() const;
  uint32_t getAudioNumChannels() const;
  uint32_t getAudioBitSize() const;
  uint32_t getVideoRate() const;
  uint32_t getVideoOrAudioRate() const;
  /// By a name in any case; empty when absent.
  std::string getFormatParameterForName(const std::string &name) const;
  /// -1 and "" for other encodings.
  int32_t getPacketizationModeForH264() const;
  std::string getProfileLevelIdForH264() const;

  uint64_t payloadType = kNoPayloadType;
  /// The payload type that this one retransmits.
  uint64_t aptPayloadType = kNoPayloadType;
  uint32_t audioSampleRate = 0;
  uint32_t audioNumChannels = 0;
  uint32_t audioBitSize = 0;
  uint32_t videoRate = 0;
  /// Upper-cased.
  std::string encodingName;
  /// The server's own credentials, in the formats that an answer has chosen.
  std::string iceUfrag;
  std::string icePwd;
  /// The "a=rtpmap" line without its "a=".
  std::string rtpmapText;
  /// By lower-case name.
  std::map<std::string, std::string> formatParameters;
  std::set<std::string> rtcpFeedbackValues;
};

} // namespace SDP
