/*
 * Reads a Matroska block's fields straight from its payload: a variable-size track number, a
 * two-byte timecode, a flags byte, then the frames. The getters keep no parsed state, so each
 * starts over from the payload. The lacing decides whether a single frame follows the flags or a
 * frame count, sizes and several frames.
 */
#include "base/byte_fields.h"
#include "formats/ebml.h"

namespace EBML {
namespace {

/// The timecode and the flags.
constexpr size_t kFixedFieldsSize = 3;

/// The bytes of the next variable-size integer; those of a 0 when it is cut short, which fails the reader.
const char *takeInteger(Util::ByteReader &reader) {
  const size_t length = reader.empty() ? 1 : UniInt::readSize(Util::asText(reader.rest()).data());
  return reader.text(length).value_or("\x80").data();
}

uint64_t takeXiphSize(Util::ByteReader &reader) {
  uint64_t size = 0;
  // A byte of 255 says that the size goes on: FF FF 05 gives 255 + 255 + 5 = 515.
  for (uint8_t byte = 0xFF; byte == 0xFF; size += byte) byte = reader.u8();
  return size;
}

} // namespace

uint64_t Block::getTrackNum() const {
  Util::ByteReader reader(payload());
  return UniInt::readInt(takeInteger(reader));
}

Util::Bytes Block::afterTrackNumber() const {
  Util::ByteReader reader(payload());
  takeInteger(reader);
  return reader.ok() ? reader.rest() : Util::Bytes();
}

int16_t Block::getTimecode() const { return Util::bigEndianAt(afterTrackNumber(), 0, 2); }

uint8_t Block::flags() const { return Util::bigEndianAt(afterTrackNumber(), 2, 1); }

Util::Bytes Block::afterFlags() const {
  const Util::Bytes rest = afterTrackNumber();
  return rest.size() < kFixedFieldsSize ? Util::Bytes() : rest.subspan(kFixedFieldsSize);
}

uint16_t Block::getFrameCount() const {
  // The count is stored less one, so a byte of 255 means 256 frames, too many for eight bits.
  return getLacing() == NoLacing ? 1 : Util::bigEndianAt(afterFlags(), 0, 1) + 1;
}

std::vector<Util::Bytes> Block::lacedFrames() const {
  const Lacing lacing = getLacing();
  Util::ByteReader reader(afterFlags());
  const size_t count = reader.u8() + 1;
  std::vector<uint64_t> sizes;
  if (lacing == FixedLacing) sizes.assign(count, reader.remaining() / count);
  while (sizes.size() < count - 1) {
    if (lacing == XiphLacing) {
      sizes.push_back(takeXiphSize(reader));
    } else {
      // A size that falls below zero wraps to one that no payload holds.
      const char *integer = takeInteger(reader);
      // The first size is absolute and later ones are signed steps: 500 and then -100 gives 400.
      sizes.push_back(sizes.empty() ? UniInt::readInt(integer) : sizes.back() + UniInt::readSInt(integer));
    }
  }
  std::vector<Util::Bytes> frames;
  for (const uint64_t size : sizes) frames.push_back(reader.take(size).value_or(Util::Bytes()));
  // Xiph and EBML lacing store no size for the last frame, which takes what remains.
  if (frames.size() < count) frames.push_back(reader.rest());
  if (!reader.ok()) frames.clear();
  return frames;
}

Util::Bytes Block::frame(uint8_t index) const {
  if (getLacing() == NoLacing) return afterFlags();
  const std::vector<Util::Bytes> frames = lacedFrames();
  return index < frames.size() ? frames[index] : Util::Bytes();
}

} // namespace EBML
