// The media packet ("KXP2") without an object around it: sized, written and read in place, with no allocation.
// Data pages are runs of these packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace KXSC {

inline constexpr char Magic_Header[] = "KXSC";
inline constexpr char Magic_Packet[] = "KXPD";
inline constexpr char Magic_Packet2[] = "KXP2";
inline constexpr char Magic_Command[] = "KXCM";

/// Every packet opens with its magic and the count of the bytes behind these two.
inline constexpr size_t kFramingSize = 8;
/// A media packet has its track and its time between the framing and the payload object.
inline constexpr size_t kMediaHeadSize = 20;

/// Everything in a media packet but its data.
struct MediaInfo {
  uint64_t time = 0;  ///< Decoding time, ms.
  int64_t offset = 0; ///< From decoding to presentation, ms.
  uint32_t track = 0;
  uint64_t bpos = 0; ///< Byte position in the source.
  bool keyframe = false;
};

/// Members that are 0 are left out, so the size depends on them.
constexpr uint64_t mediaPacketSize(const MediaInfo &info, uint64_t dataSize) {
  return 35 + dataSize + (info.offset ? 17 : 0) + (info.bpos ? 15 : 0) + (info.keyframe ? 19 : 0);
}

/// Writes the whole packet but its data at the start of `target`, and gives the place of the data for the caller to
/// fill. Nothing is written when the packet does not fit there, or into 4 GiB.
std::optional<std::span<char>> writeMediaPacket(std::span<char> target, const MediaInfo &info, size_t dataSize);

/// A media packet in bytes that live elsewhere.
struct MediaPacketView : MediaInfo {
  std::string_view data;
  std::string_view bytes; ///< The whole packet; the next one starts behind it.
};

/// The media packet at the start of `bytes`; nothing, and no log line, unless a whole one stands there.
std::optional<MediaPacketView> readMediaPacket(std::string_view bytes);

} // namespace KXSC
