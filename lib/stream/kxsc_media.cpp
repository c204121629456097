/*
 * Writes and reads media packets in place. The writer measures the packet, then packs everything
 * around a gap that it returns for the data. The reader first tries the member order that the
 * writer makes and falls back on a general Scan; the view it returns points into the caller's
 * bytes.
 */
#include "stream/kxsc_media.h"

#include "stream/kxsc_pack.h"

#include <algorithm>

namespace KXSC {
namespace {

using namespace std::string_view_literals;

/// Writes into room that has been measured already.
struct MemorySink {
  char *next;
  void append(const char *bytes, size_t count) { next = std::copy_n(bytes, count, next); }
};

/// Steps over `opening` when the reader stands at it.
bool consume(Util::ByteReader &in, std::string_view opening) {
  return Util::asText(in.rest()).starts_with(opening) && in.skip(opening.size());
}

/// Reads a payload laid out by `writeMediaPacket` in one pass; false for any other.
bool readFixedPayload(Util::ByteReader in, MediaPacketView &packet) {
  // The reader is a copy, so after a failure the caller still stands at the payload;
  // readAnyPayload then overwrites all that was set here.
  if (in.u8() != PackedObject) return false;
  if (consume(in, "\0\6offset\1"sv)) packet.offset = static_cast<int64_t>(in.u64());
  if (consume(in, "\0\4bpos\1"sv)) packet.bpos = in.u64();
  // Octal 10 is 8, the length of the name. The sv suffix keeps the leading zero byte, which would
  // end a plain C string.
  if (consume(in, "\0\10keyframe\1"sv)) packet.keyframe = in.u64() != 0;
  if (!consume(in, "\0\4data\2"sv)) return false;
  packet.data = in.text(in.u32()).value_or(""sv);
  return in.ok() && consume(in, kPackedEnd);
}

bool readAnyPayload(const Scan &payload, MediaPacketView &packet) {
  packet.offset = payload.getMember("offset").asInt();
  packet.bpos = payload.getMember("bpos").asInt();
  packet.keyframe = payload.getMember("keyframe").asInt() != 0;
  packet.data = payload.getMember("data").getString();
  return payload.isComplete();
}

} // namespace

std::optional<std::span<char>> writeMediaPacket(std::span<char> target, const MediaInfo &info, size_t dataSize) {
  const uint64_t size = mediaPacketSize(info, dataSize);
  // dataSize is also compared alone, since a huge one wraps the sum: 2^64 - 1 without optional
  // members gives a size of 34.
  if (dataSize > target.size() || size > std::min<uint64_t>(target.size(), UINT32_MAX)) return std::nullopt;
  MemorySink sink{target.data()};
  Packer out(sink);
  out.raw(Magic_Packet2);
  out.number(size - kFramingSize, 4);
  out.number(info.track, 4);
  out.number(info.time, 8);
  out.number(PackedObject, 1);
  if (info.offset) out.intMember("offset", info.offset);
  if (info.bpos) out.intMember("bpos", info.bpos);
  if (info.keyframe) out.intMember("keyframe", 1);
  out.openString("data", dataSize);
  // The gap keeps its old bytes until the caller fills it.
  const std::span data(sink.next, dataSize);
  sink.next += dataSize;
  out.closeObject();
  return data;
}

std::optional<MediaPacketView> readMediaPacket(std::string_view bytes) {
  Util::ByteReader framing(bytes);
  const auto body = consume(framing, Magic_Packet2) ? framing.lengthPrefixed(4) : std::nullopt;
  if (!body) return std::nullopt;
  MediaPacketView packet;
  packet.bytes = bytes.substr(0, framing.position());
  Util::ByteReader in(*body);
  packet.track = in.u32();
  packet.time = in.u64();
  if (in.ok() && (readFixedPayload(in, packet) || readAnyPayload(Scan(in.rest()), packet))) return packet;
  return std::nullopt;
}

} // namespace KXSC
