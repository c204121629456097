/*
 * Finds the fields of an enhanced audio or video header. `of` rejects other tags and steps over
 * the ModEx prefixes once; the codec, composition offset and data bounds are then worked out from
 * the position it found.
 */
#include "formats/flv_layout.h"

namespace FLV {

const Sound *soundOf(uint8_t format) {
  const auto found = std::ranges::find(kSounds, format, &Sound::format);
  return found == std::end(kSounds) ? nullptr : found;
}

std::optional<Prefix> prefixAt(Util::Bytes tag, size_t pos) {
  Util::ByteReader reader(Util::bytesFrom(tag, pos));
  if ((reader.u8() & 0x0F) != ModEx) return std::nullopt;
  // The byte holds the size less one, and 255 there means that a 16-bit size follows. Bytes 0x97
  // 0x02 at position 11 give size 3 and next 11 + 2 + 3 = 16. The size is at least 1, so
  // `skipModEx` moves ahead with each prefix.
  size_t size = reader.u8() + 1;
  if (size == 256) size = reader.u16() + 1;
  return Prefix{size, pos + reader.position() + size};
}

std::optional<EnhancedHeader> EnhancedHeader::of(const Tag &tag, uint8_t type) {
  const Util::Bytes bytes = Util::asBytes(tag.view());
  const uint8_t lead = Util::bigEndianAt(bytes, kTagHeaderSize, 1);
  if (!(type == VideoTag && lead & kEnhancedVideo) && !(type == AudioTag && lead >> 4 == EnhancedAudio))
    return std::nullopt;
  return EnhancedHeader(bytes, tag.skipModEx(kTagHeaderSize), type == VideoTag);
}

const char *EnhancedHeader::codec() const {
  // Tested first, since a packet of mixed codecs has no single FourCC to look up.
  if (mixesCodecs()) return "Multitrack";
  if (video_ && innerType() == VideoMetadata) return "Metadata";
  const auto table = video_ ? std::span<const FourCC>(kVideoFourCCs) : kAudioFourCCs;
  const auto found = std::ranges::find(table, fourCC(), &FourCC::code);
  return found == table.end() ? "unknown" : found->codec;
}

bool EnhancedHeader::hasCompositionOffset() const {
  return video_ && !mixesCodecs() && innerType() == CodedFrames && (fourCC() == "avc1" || fourCC() == "hvc1");
}

int32_t EnhancedHeader::compositionOffset() const {
  return hasCompositionOffset() ? Util::signExtended(Util::bigEndianAt(tag_, bodyPos(), 3), 24) : 0;
}

size_t EnhancedHeader::dataOffset() const {
  if (video_ && (mixesCodecs() || outerType() > ModEx)) return pos_ + 1;
  if (mixesCodecs()) return pos_ + 5;
  // For one avc1 packet of coded frames at position 11, the body is at 16 and the data at 19.
  return bodyPos() + (hasCompositionOffset() ? 3 : 0);
}

size_t EnhancedHeader::dataEnd() const {
  // The size field ends where the body starts and counts from there, composition offset included:
  // body 21 and size 100 end at 121.
  return hasTrackSize() ? bodyPos() + Util::bigEndianAt(tag_, bodyPos() - 3, 3) : SIZE_MAX;
}

} // namespace FLV
