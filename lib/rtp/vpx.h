// The payload descriptors of VP8 (RFC 7741) and VP9 (RFC 9628), and the key frame flags of their frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace RTP {

inline constexpr uint8_t kVp8Start = 0x10;
inline constexpr uint8_t kVp9Predicted = 0x40, kVp9Begin = 0x08, kVp9End = 0x04;

/// What one packet holds of a frame.
struct FramePiece {
  std::string_view data;
  bool startsFrame = false;
  unsigned partition = 0;
};

/// Nothing when the descriptor is cut short.
std::optional<FramePiece> readVp8Payload(std::string_view payload);
std::optional<FramePiece> readVp9Payload(std::string_view payload);

constexpr bool isVp8Keyframe(uint8_t firstByte) { return !(firstByte & 1); }

constexpr bool isVp9Keyframe(uint8_t firstByte) {
  // show_existing_frame and frame_type, which in profile 3 follow a reserved bit.
  const uint8_t flags = (firstByte & 0x30) == 0x30 ? 0x06 : 0x0C;
  return !(firstByte & flags);
}

} // namespace RTP
