// The send operations of a packet: how a frame of each codec is cut into RTP payloads.
#include "rtp/packet.h"

#include "base/bitfields.h"
#include "base/log.h"
#include "base/timing.h"
#include "codec/av1.h"
#include "codec/h265.h"
#include "codec/mpeg.h"
#include "net/udp.h"
#include "rtp/mpeg_video_header.h"
#include "rtp/nal_units.h"
#include "rtp/vpx.h"

#include <algorithm>
#include <array>

namespace RTP {
namespace {

constexpr size_t kVpxChunkSize = 1200;
// The size field of an AU header has 13 bits.
constexpr size_t kLargestAacFrame = 0x1FFF;

template <typename... Values>
auto byteArray(Values... values) {
  return std::array{static_cast<char>(values)...};
}

int fragmentFlags(bool first, bool last) { return (first ? kFragmentStart : 0) | (last ? kFragmentEnd : 0); }

/// Calls `visit(unit, isLast)` for the length-prefixed units of a frame that `wanted` accepts by their first byte.
template <typename Filter, typename Visitor>
void forEachUnit(std::string_view frame, Filter wanted, Visitor visit) {
  Util::ByteReader reader(frame);
  std::string_view pending;
  while (!reader.empty()) {
    const auto unit = reader.lengthPrefixed(4);
    if (!unit) {
      VESK_LOG(Fail, "NAL unit runs past the end of its %zub frame, not sending it", frame.size());
      break;
    }
    // Skipped units never become pending, so a filler unit at the end of a frame does not take the
    // `isLast` flag from the slice before it.
    if (unit->empty() || !wanted(unit->front())) continue;
    // Each unit is held back until another wanted one turns up, as only then is it known not to be
    // the last. After a truncated unit the one still pending is visited as the last.
    if (!pending.empty()) visit(pending, false);
    pending = Util::asText(*unit);
  }
  if (!pending.empty()) visit(pending, true);
}

/// Calls `visit(obu, bytes)` for the OBUs of a temporal unit; false when they end in a malformed one.
template <typename Visitor>
bool forEachObu(std::string_view unit, Visitor visit) {
  while (!unit.empty()) {
    const AV1::OBU obu(unit.data(), unit.size());
    if (!obu) return false;
    visit(obu, unit.substr(0, obu.getSize()));
    unit.remove_prefix(obu.getSize());
  }
  return true;
}

/// What stands between the RTP header and an audio frame; nothing when the frame cannot be described.
std::optional<std::string> audioHeader(std::string_view frame, std::string_view codec) {
  std::string header;
  if (codec == "AAC") {
    if (frame.size() > kLargestAacFrame) {
      VESK_LOG(Fail, "AAC frame of %zub is too big for its AU header, not sending!", frame.size());
      return std::nullopt;
    }
    constexpr int kAuHeaderBits = 16;
    Util::appendBigEndian(header, kAuHeaderBits, 2);
    // The size fills the upper 13 bits and the index, 0, the lower 3: a frame of 371 bytes gives
    // 0x0B98.
    Util::appendBigEndian(header, frame.size() << 3, 2);
  } else if (codec == "MP3" || codec == "MP2") {
    if (frame[0] != '\xFF') VESK_LOG(Fail, "MP2/MP3 data does not start with header?");
    // Four zero bytes include a fragment offset of 0, which holds because audio frames are not
    // split.
    header.assign(4, 0);
  } else if (codec == "AC3") {
    constexpr int kOneWholeFrame = 1;
    Util::appendBigEndian(header, kOneWholeFrame, 2);
  }
  // Other codecs get an empty header, which still lets the frame go out; only nullopt stops it.
  return header;
}

} // namespace

bool Packet::fits(size_t payloadSize) const {
  if (payloadSize <= payloadRoom()) return true;
  VESK_LOG(Fail, "RTP data too big for packet, not sending!");
  return false;
}

void Packet::countSent(size_t payloadSize) {
  ++sentPackets;
  sentBytes += getHsize() + payloadSize;
  increaseSequence();
}

void Packet::flush(const SendCallback &send, size_t payloadSize, bool marker) {
  // The whole byte is rewritten, so the marker of the previous packet does not stick.
  setField(1, 1, (marker ? 0x80 : 0) | getPayloadType());
  send(data, getHsize() + payloadSize);
  // Counting comes after the callback, because it puts the next packet's sequence number into the
  // same buffer.
  countSent(payloadSize);
}

void Packet::emit(const SendCallback &send, std::string_view prefix, std::string_view body, bool marker) {
  if (!fits(prefix.size() + body.size())) return;
  // The inner copy places the prefix and returns the position behind it, where the body goes.
  std::copy(body.begin(), body.end(), std::copy(prefix.begin(), prefix.end(), getPayload()));
  flush(send, prefix.size() + body.size(), marker);
}

template <typename Prefix>
void Packet::emitPieces(const SendCallback &send, std::string_view body, size_t limit, bool markLast, Prefix prefix) {
  constexpr size_t kPrefixSize = std::tuple_size_v<decltype(prefix(true, true))>;
  // Room for the prefix and one byte keeps the upper bound below from wrapping or falling under
  // the lower one.
  if (!fits(kPrefixSize + 1)) return;
  // The lower bound of 1 keeps the loop moving when a caller passes 0, as for an empty MPEG-2
  // frame.
  limit = std::clamp<size_t>(limit, 1, payloadRoom() - kPrefixSize);
  for (size_t sent = 0; sent < body.size(); sent += limit) {
    // Comparing what remains with the limit avoids an empty final piece: 2400 bytes at a limit of
    // 1200 make two pieces, the second of them last.
    const bool last = body.size() - sent <= limit;
    // The view points into a temporary array, which lives until this statement ends and so
    // outlasts the send.
    emit(send, {prefix(sent == 0, last).data(), kPrefixSize}, body.substr(sent, limit), last && markLast);
  }
}

void Packet::sendData(const SendCallback &send, const char *frame, uint32_t length, std::string_view codec) {
  if (codec == "H264") {
    return forEachUnit(
        {frame, length}, [](uint8_t header) { return avcType(header) != kAvcFiller; },
        [&](std::string_view unit, bool last) { sendH264(send, unit.data(), unit.size(), last); });
  }
  if (codec == "HEVC") {
    return forEachUnit(
        {frame, length}, [](uint8_t) { return true; },
        [&](std::string_view unit, bool last) { sendH265(send, unit.data(), unit.size(), last); });
  }
  if (codec == "AV1") return sendAV1(send, frame, length);
  if (codec == "VP8") return sendVP8(send, frame, length);
  if (codec == "VP9") return sendVP9(send, frame, length);
  if (codec == "MPEG2") return sendMPEG2(send, frame, length);
  sendAudio(send, {frame, length}, codec);
}

void Packet::sendAudio(const SendCallback &send, std::string_view frame, std::string_view codec) {
  // An empty frame has to stop here, since the MP3 branch of audioHeader reads its first byte.
  if (frame.empty()) return;
  const auto header = audioHeader(frame, codec);
  if (!header) return;
  const size_t needed = getHsize() + header->size() + frame.size();
  // Only an owned buffer can grow; a view that is too small is refused by emit. An AAC frame of
  // 1480 bytes needs 12 + 4 + 1480 = 1496, more than the usual 1486. Resizing keeps the header
  // fields that are already written.
  if (!storage.empty() && needed > maxDataLen) {
    storage.resize(needed);
    data = storage.data();
    maxDataLen = needed;
  }
  emit(send, *header, frame, true);
}

// A fragment may not both start and end its unit, so in these two none may hold the whole body.

void Packet::sendH264(const SendCallback &send, const char *unit, uint32_t length, bool lastOfFrame) {
  constexpr size_t kFragmentOverhead = 2;
  if (!length) return;
  const uint8_t type = avcType(unit[0]);
  // A unit sent whole gets the marker only if it is a slice, types 1 to 5. A parameter set or SEI
  // goes without it even when `lastOfFrame` is set.
  if (length + kFragmentOverhead <= payloadRoom())
    return emit(send, {}, {unit, length}, lastOfFrame && type >= 1 && type <= kAvcIdr);
  const std::string_view body(unit + 1, length - 1);
  // With room for 1474 bytes, a unit of 1473 has a body of 1472, which would just fit as one
  // fragment. The limit of body size minus one cuts it into 1471 and 1.
  emitPieces(send, body, body.size() - 1, lastOfFrame, [&](bool first, bool last) {
    // The top three bits of the unit header are kept and its type moves to the second byte. A unit
    // that starts with 0x65 gives 0x7C 0x85 in the first fragment, 0x7C 0x05 in the middle and
    // 0x7C 0x45 in the last.
    return byteArray((unit[0] & 0xE0) | kAvcFragment, fragmentFlags(first, last) | type);
  });
}

void Packet::sendH265(const SendCallback &send, const char *unit, uint32_t length, bool lastOfFrame) {
  constexpr size_t kFragmentOverhead = 3;
  if (!length) return;
  // A unit of only its two header bytes has no body to cut up, so it takes this path whatever the
  // room.
  if (length + kFragmentOverhead <= payloadRoom() || length <= kHevcHeaderSize)
    return emit(send, {}, {unit, length}, lastOfFrame);
  const std::string_view body(unit + kHevcHeaderSize, length - kHevcHeaderSize);
  emitPieces(send, body, body.size() - 1, lastOfFrame, [&](bool first, bool last) {
    // Mask 0x81 keeps the forbidden bit and the top bit of the layer ID around the six type bits.
    // For type 19 the third byte is 0x93 in the first fragment and 0x53 in the last.
    return byteArray((unit[0] & 0x81) | kHevcFragment << 1, unit[1],
                     fragmentFlags(first, last) | h265::unitType(unit[0]));
  });
}

void Packet::sendVP8(const SendCallback &send, const char *frame, uint32_t length) {
  emitPieces(send, {frame, length}, kVpxChunkSize, true,
             [](bool first, bool) { return byteArray(first ? kVp8Start : 0); });
}

void Packet::sendVP9(const SendCallback &send, const char *frame, uint32_t length) {
  emitPieces(send, {frame, length}, kVpxChunkSize, true, [&](bool first, bool last) {
    // Reading frame[0] needs no check, since emitPieces does not call this for an empty frame.
    return byteArray((first ? kVp9Begin : 0) | (last ? kVp9End : 0) | (isVp9Keyframe(frame[0]) ? 0 : kVp9Predicted));
  });
}

void Packet::sendMPEG2(const SendCallback &send, const char *frame, uint32_t length) {
  const Mpeg::MPEG2Info picture = Mpeg::parseMPEG2Headers(frame, length);
  // The full length as limit is cut down to the room behind the header, so the packets are filled.
  // Each repeats the picture's fields, while the sequence and begin flags go into the first and
  // the end flag into the last.
  emitPieces(send, {frame, length}, length, true, [&](bool first, bool last) {
    std::array<char, MPEGVideoHeader::kSize> bytes{};
    MPEGVideoHeader header(bytes.data());
    header.setTempRef(picture.temporalReference);
    header.setPictureType(picture.pictureType);
    if (first && picture.hasSequenceHeader) header.setSequence();
    if (first) header.setBegin();
    if (last) header.setEnd();
    return bytes;
  });
}

void Packet::sendAV1(const SendCallback &send, const char *temporalUnit, uint32_t length) {
  constexpr uint8_t kContinued = 0x80, kContinues = 0x40, kNewSequence = 0x08;
  constexpr size_t kLengthRoom = 4;
  bool isKey = false;
  // This pass sends nothing. It has to see all OBUs beforehand, because the new-sequence bit
  // belongs in the first packet, which may be gone before the keyframe OBU turns up. The second
  // pass stops at the same malformed OBU, after packing those before it.
  if (!forEachObu({temporalUnit, length}, [&](const AV1::OBU &obu, std::string_view) { isKey |= obu.isKeyframe(); }))
    VESK_LOG(Fail, "Malformed OBU in a %ub AV1 frame, not sending the rest", length);
  // The least useful packet holds the aggregation header, a length and one byte of an OBU.
  if (!fits(kLengthRoom + 2)) return;

  char *const start = getPayload(), *const end = start + payloadRoom();
  // The byte at `start` is the aggregation header. Its element count stays 0, which tells
  // receivers that each element has a length in front.
  char *position = start + 1;
  *start = isKey ? kNewSequence : 0;
  const auto room = [&] { return static_cast<size_t>(end - position); };
  const auto nextPacket = [&](bool inMidUnit) {
    // A split OBU is flagged on both sides: this packet says that its last element goes on, and
    // the next that its first one is a continuation.
    if (inMidUnit) *start |= kContinues;
    flush(send, position - start, false);
    *start = inMidUnit ? kContinued : 0;
    position = start + 1;
  };
  forEachObu({temporalUnit, length}, [&](const AV1::OBU &obu, std::string_view rest) {
    VESK_LOG(DontEven, "RTP-packing AV1 OBU (T=%u): %s", getTimeStamp(), obu.toString().c_str());
    // An OBU that does not fit moves to a new packet if less than a third of the buffer is left.
    // Of 1486 bytes a third is 495: with 400 left, an OBU of 900 starts afresh; with 600 left it
    // is split into 596 and 304. The second test guarantees space for a length and at least one
    // byte.
    if ((room() < maxDataLen / 3 && room() < rest.size()) || room() <= kLengthRoom) nextPacket(false);
    while (!rest.empty()) {
      // More than `kLengthRoom` bytes are free here, after the test above or in a fresh packet, so
      // the subtraction cannot wrap.
      const std::string_view element = rest.substr(0, room() - kLengthRoom);
      position = std::ranges::copy(element, std::ranges::copy(AV1::leb128(element.size()), position).out).out;
      rest.remove_prefix(element.size());
      if (!rest.empty()) nextPacket(true);
    }
  });
  // Packets leave the loop only when more data follows, so the final one is still in the buffer to
  // get the marker. With no OBU packed there is nothing to send.
  if (position > start + 1) flush(send, position - start, true);
}

void Packet::sendTS(Socket::UDPConnection *socket, const char *bytes, uint32_t length) {
  if (!length) return;
  VESK_LOG(Insane, "Sending RTP packet with header size %u and payload size %u", getHsize(), length);
  // 90 kHz means 90 units per millisecond; the product is cut to 32 bits and so wraps as RTP
  // timestamps do.
  setTimestamp(Util::bootMS() * 90);
  emit([socket](const char *packet, size_t size) { socket->SendNow(packet, size); }, {}, {bytes, length}, getMarker());
}

void Packet::sendNoPacket(uint32_t length) {
  setTimestamp(Util::bootMS());
  countSent(length);
}

} // namespace RTP
