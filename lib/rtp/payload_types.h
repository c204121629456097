// The payload type and the clock with which a track travels over RTSP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace KXSC {
class Meta;
}

namespace RTP {

/// The Ogg Opus identification header that stands for any Opus over RTP: stereo, 48 kHz, a pre-skip of 120.
inline constexpr std::string_view kOpusHead{"OpusHead\x01\x02\x78\x00\x80\xBB\x00\x00\x00\x00\x00", 19};

/// A payload type that needs no description (RFC 3551). Numbers that it leaves open are 0.
struct StaticFormat {
  uint8_t payloadType;
  const char *codec;
  const char *description;
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint16_t size = 0;
};
/// Null for the types that have no codec here.
const StaticFormat *staticFormat(uint64_t payloadType);

struct SendFormat {
  uint8_t payloadType;
  /// The name for "a=rtpmap"; empty when no such line is written.
  std::string_view encoding;
};
/// Nothing for a codec that cannot be sent.
std::optional<SendFormat> sendFormat(const KXSC::Meta &meta, size_t track);

/// RTP timestamp units per second.
uint32_t clockRate(const KXSC::Meta &meta, size_t track);

} // namespace RTP

namespace SDP {

/// RTP timestamp units per millisecond.
inline double getMultiplier(const KXSC::Meta *meta, size_t track) { return RTP::clockRate(*meta, track) / 1000.0; }

} // namespace SDP
