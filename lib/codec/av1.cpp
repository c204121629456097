/*
 * Parses the header of one Open Bitstream Unit, and answers questions from it and from the first
 * payload byte. OBU::init does the bounds checks and sets the data pointer only once they have
 * passed. The other methods rely on two rules that follow: a null pointer means an invalid unit,
 * and a payload size above 0 means that the first payload byte can be read.
 */
#include "codec/av1.h"

#include "base/byte_reader.h"
#include "base/log.h"
#include "codec/name_table.h"

#include <limits>
#include <optional>
#include <sstream>

namespace AV1 {
namespace {

constexpr uint8_t kHasExtension = 0x04;
constexpr uint8_t kHasSize = 0x02;

enum Type : uint8_t {
  kSequenceHeader = 1,
  kTemporalDelimiter = 2,
  kFrameHeader = 3,
  kFrame = 6,
  kRedundantFrameHeader = 7
};

constexpr Codec::Name kTypes[] = {
    {1, "Sequence Header"}, {2, "Temporal Delimiter"},     {3, "Frame Header"}, {4, "Tile Group"}, {5, "Metadata"},
    {6, "Frame"},           {7, "Redundant Frame Header"}, {8, "Tile List"},    {15, "Padding"}};

uint8_t typeOf(uint8_t header) { return (header >> 3) & 0x0F; }

bool startsFrame(uint8_t type) { return type == kFrameHeader || type == kFrame || type == kRedundantFrameHeader; }

/// A size field: at most eight bytes, and a value of at most 32 bits.
std::optional<uint64_t> readSize(Util::ByteReader &reader) {
  // Each byte adds seven bits, lowest first, and its top bit says that another follows: E5 8E 26
  // is 0x65 + (0x0E << 7) + (0x26 << 14) = 624485.
  uint64_t value = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const auto byte = reader.bigEndian(1);
    if (!byte) {
      break;
    }
    value |= (*byte & 0x7F) << (7 * i);
    if (value > std::numeric_limits<uint32_t>::max()) {
      break;
    }
    if (*byte < 0x80) {
      return value;
    }
  }
  return std::nullopt;
}

void describePayload(std::ostream &out, uint8_t type, unsigned first) {
  constexpr const char *kFrameTypes[] = {"key", "inter", "intra", "switch"};
  if (type == kSequenceHeader) {
    out << " [SeqHdr: seq_profile=" << (first >> 5) << " still_picture=" << (first >> 4 & 1)
        << " reduced_still_picture=" << (first >> 3 & 1) << ']';
  } else if (startsFrame(type)) {
    out << " [FrmHdr: show_existing_frame=" << (first >> 7);
    if (!(first >> 7)) {
      // The top bit is 0 here, so the shift by 5 leaves 0 to 3 and stays within the table.
      out << " frame_type=" << kFrameTypes[first >> 5] << " show_frame=" << (first >> 4 & 1);
    }
    out << ']';
  }
}

} // namespace

void OBU::init(const void *bytes, size_t len) {
  data = nullptr;
  headerSize = payloadSize = 0;
  if (!bytes || !len) {
    return;
  }
  const auto *start = static_cast<const uint8_t *>(bytes);
  Util::ByteReader reader(start, len);
  // A lone byte that promises an extension byte is refused here.
  if (!reader.take(start[0] & kHasExtension ? 2 : 1)) {
    return;
  }
  // Without a size field the unit runs to the end of the buffer. readSize moves the reader on, so
  // what remains afterwards is counted from behind the size field.
  const std::optional<uint64_t> size = start[0] & kHasSize ? readSize(reader) : reader.remaining();
  if (!size || *size > reader.remaining()) {
    return;
  }

  data = start;
  headerSize = len - reader.remaining();
  payloadSize = *size;
  if (typeOf(data[0]) == kTemporalDelimiter && payloadSize) {
    VESK_LOG(Warn, "Temporal delimiter has non-zero payload?!");
    payloadSize = 0;
  }
}

std::string OBU::getType() const { return data ? Codec::nameOf(typeOf(data[0]), kTypes, "Reserved") : "Invalid"; }

bool OBU::isKeyframe() const {
  // An invalid unit has a payload size of 0 too, so this also guards the reads through data.
  if (!payloadSize) {
    return false;
  }
  const bool inHigherLayer = (data[0] & kHasExtension) && (data[1] >> 5);
  if (inHigherLayer) {
    return false;
  }
  constexpr uint8_t kReducedStillPicture = 0x08;
  constexpr uint8_t kShownKeyFrame = 0x1;
  const uint8_t type = typeOf(data[0]);
  if (type == kSequenceHeader) {
    // The flag is only set for a lone still picture, whose frame is a key frame.
    return data[headerSize] & kReducedStillPicture;
  }
  // Compares four bits at once: show_existing_frame 0, frame_type 00 and show_frame 1, as in 0x10.
  return startsFrame(type) && data[headerSize] >> 4 == kShownKeyFrame;
}

std::string OBU::toString() const {
  if (!data) {
    return "!!INVALID OBU!!";
  }
  std::ostringstream out;
  out << getType() << " OBU" << (isKeyframe() ? " (keyframe)" : "");
  out << ", " << getSize() << "b (header=" << headerSize << "b, payload=" << payloadSize << "b)";
  if (data[0] & kHasExtension) {
    out << " [EXT: temporal_id=" << (data[1] >> 5) << " spatial_id=" << (data[1] >> 3 & 3) << ']';
  }
  if (payloadSize) {
    describePayload(out, typeOf(data[0]), data[headerSize]);
  }
  if (!(data[0] & kHasSize)) {
    out << " [NO SIZE FIELD]";
  }
  return out.str();
}

// 300 gives AC 02: its low seven bits with the top bit set, then the remaining 2. Zero still gives
// one byte.
std::string leb128(uint64_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) {
    bytes += static_cast<char>(value | 0x80);
  }
  return bytes + static_cast<char>(value);
}

} // namespace AV1
