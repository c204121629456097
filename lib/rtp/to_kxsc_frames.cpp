// Depacketising AAC (RFC 3640), MPEG audio and video (RFC 2250), VP8 and VP9.
#include "rtp/to_kxsc.h"

#include "base/byte_reader.h"
#include "base/log.h"
#include "codec/adts.h"
#include "rtp/mpeg_video_header.h"

namespace RTP {
namespace {

constexpr size_t kAuHeaderSize = 2;
constexpr unsigned kAuSizeBits = 13, kAuIndexBits = 3;
constexpr size_t kMpegAudioHeaderSize = 4;

} // namespace

void toKXSC::handleAAC(uint64_t ms, const char *payload, uint32_t size) {
  if (size <= 2) {
    VESK_LOG(Warn, "Invalid AAC data: <= 2 bytes in length");
    return;
  }
  if (!aacWarned && (sizeLength != kAuSizeBits || indexLength != kAuIndexBits || indexDeltaLength != kAuIndexBits)) {
    aacWarned = true;
    VESK_LOG(Warn,
             "Non-standard aac-hbr RTP feed: size (%" PRIu64 "b) is not 13 bits and/or index (%" PRIu64
             "b) not 3 bits!",
             sizeLength, indexLength);
  }
  Util::ByteReader units(payload, size);
  // The section starts with its length in bits, rounded up to bytes: 32 bits give 4 bytes, or two
  // headers. If it reaches beyond the payload, the reader is empty and the check below refuses the
  // packet.
  Util::ByteReader headers(units.take((units.u16() + 7) / 8).value_or(Util::Bytes()));
  if (headers.remaining() < kAuHeaderSize) {
    VESK_LOG(Warn, "Invalid AAC data: no whole AU header section in %ub", size);
    return;
  }
  // A lone header may belong to a whole unit or to one piece of a larger one. Its size field gives
  // the length of the full unit in both cases, so the fragment path can tell them apart.
  if (headers.remaining() == kAuHeaderSize)
    return handleAACFragment(ms, headers.u16() >> kAuIndexBits, Util::asText(units.rest()));

  const size_t samples = aac::AudSpecConf::samples(init);
  for (size_t i = 0; headers.remaining() >= kAuHeaderSize; ++i) {
    // The shift removes the three index bits: 0x0C80 becomes a size of 400.
    const size_t unitSize = headers.u16() >> kAuIndexBits;
    const auto unit = units.text(unitSize);
    if (!unit) {
      // The units before the one that does not fit have been sent already and stay valid.
      VESK_LOG(Warn, "Invalid AAC data: unit %zu continues %zub beyond packet size (%ub)", i + 1,
               unitSize - units.remaining(), size);
      return;
    }
    // The packet's time belongs to its first unit, and the others follow by their sample count.
    // With 1024 samples and 48 ticks per ms, they lie 0, 21 and 42 ms after it.
    emit(ms + static_cast<uint64_t>(i * samples / multiplier), *unit);
  }
}

void toKXSC::handleAACFragment(uint64_t ms, size_t unitSize, std::string_view data) {
  // A piece as large as the unit is the whole unit, and a new time means a new unit; both discard
  // an unfinished one. A unit of 1000 bytes that comes as 600 and 400 with the same time is sent
  // after the second piece.
  if (data.size() == unitSize || fragments.time != ms) fragments.bytes.clear();
  fragments.time = ms;
  if (fragments.bytes.size() + data.size() > unitSize) {
    VESK_LOG(Warn, "Invalid AAC data: %zub do not fit a unit of %zub", fragments.bytes.size() + data.size(), unitSize);
    return;
  }
  fragments.bytes += data;
  if (fragments.bytes.size() < unitSize) return;
  emit(ms, fragments.bytes);
  fragments.bytes.clear();
}

void toKXSC::handleMP2(uint64_t ms, const char *payload, uint32_t size) {
  if (hasData(size, kMpegAudioHeaderSize)) emit(ms, std::string_view(payload, size).substr(kMpegAudioHeaderSize));
}

void toKXSC::handleMPEG2(uint64_t ms, const char *payload, uint32_t size) {
  const std::string_view bytes(payload, size);
  // The zeroed buffer lets the header be parsed even from a payload shorter than it. The length
  // check that follows then rejects such a payload.
  char start[MPEGVideoHeader::kSizeForTotalLen] = {};
  bytes.copy(start, sizeof start);
  const MPEGVideoHeader header(start);
  if (!hasData(size, header.getTotalLen())) return;
  VESK_LOG(High, "Received MPEG2 packet: %s", header.toString().c_str());
  emit(ms, bytes.substr(header.getTotalLen()));
}

void toKXSC::handleVP8(uint64_t ms, const char *payload, uint32_t size, bool lost, bool padded) {
  // Without the missing piece the frame is useless, so all of it goes. A frame whose last packet
  // carried the marker is not affected: addRTP() has flushed it before this call.
  if (lost) vpxFrame.bytes.clear();
  // The last byte of a padded payload tells how many bytes to cut, itself included. The checks
  // below make sure that at least one data byte is left, because addVpxPiece() reads the first
  // one.
  const uint8_t padding = padded && size ? payload[size - 1] : 0;
  auto piece = readVp8Payload({payload, size});
  if (size < 2) {
    VESK_LOG(Fail, "Received a VP8 RTP packet with invalid size.");
  } else if (padding >= size) {
    VESK_LOG(Warn, "Only padding data (%u/%u)", padding, size);
  } else if (!piece) {
    VESK_LOG(Fail, "The vp8 header size exceeds the RTP packet size. Invalid size.");
  } else if (padding > piece->data.size()) {
    VESK_LOG(Fail, "More padding bytes than payload bytes. Invalid.");
  } else if (padding == piece->data.size()) {
    VESK_LOG(Warn, "No payload data at all, only required VP8 header.");
  } else {
    piece->data.remove_suffix(padding);
    addVpxPiece(ms, *piece, isVp8Keyframe);
  }
}

void toKXSC::handleVP9(uint64_t ms, const char *payload, uint32_t size, bool lost) {
  if (lost) vpxFrame.bytes.clear();
  const auto piece = readVp9Payload({payload, size});
  if (piece && !piece->data.empty()) return addVpxPiece(ms, *piece, isVp9Keyframe);
  VESK_LOG(Fail, "Received a VP9 RTP packet with invalid size.");
}

void toKXSC::addVpxPiece(uint64_t ms, const FramePiece &piece, bool (*isKeyframe)(uint8_t)) {
  if (piece.startsFrame) {
    flushVpxFrame();
    vpxFrame.time = ms;
    // The first byte of a frame tells whether it is a key frame, so this is read from the starting
    // piece and kept for the rest. Both callers pass pieces with data.
    vpxFrame.isKey = isKeyframe(piece.data[0]);
  } else if (vpxFrame.bytes.empty()) {
    // After a loss or an oversized frame nothing is held, so the remaining pieces end up here
    // until the next frame starts.
    VESK_LOG(Fail, "Skipping packet; not start of partition (%u).", piece.partition);
    return;
  }
  // Clearing drops the entire frame, since a truncated one must not be flushed later.
  if (!vpxFrame.append(piece.data)) vpxFrame.bytes.clear();
}

void toKXSC::flushVpxFrame() {
  emit(vpxFrame.time, vpxFrame.bytes, vpxFrame.isKey);
  vpxFrame.bytes.clear();
}

} // namespace RTP
