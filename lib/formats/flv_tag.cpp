/*
 * Holds one FLV tag in a buffer of its own and answers questions about it from the raw bytes.
 * Queries first try the enhanced header and fall back to the fixed positions of the legacy form.
 * Nothing parsed is cached except `keyframeFlag`, which is stale after a change to the bytes until
 * `calcKeyframe` runs again. Whoever builds a tag sets `tagLength`, calls `checkBufferSize`, and
 * only then writes.
 */
#include "base/byte_writer.h"
#include "formats/flv_layout.h"

namespace FLV {
namespace {

constexpr size_t kLead = kTagHeaderSize;
constexpr size_t kLegacyPacketType = kLead + 1;
constexpr size_t kLegacyOffset = kLead + 2;
constexpr uint8_t kDeviceSpecificSound = 15;

} // namespace

Tag &Tag::operator=(const Tag &other) {
  if (this == &other) return *this;
  headerPending = true;
  readSoFar = 0;
  keyframeFlag = other.keyframeFlag;
  tagLength = other.tagLength;
  // The length is set first because `checkBufferSize` works from it. If the buffer cannot grow,
  // the bytes are not copied.
  if (tagLength > 0 && checkBufferSize()) std::ranges::copy(other.view(), tagBytes);
  return *this;
}

bool Tag::checkBufferSize() {
  if (tagLength <= tagCapacity) return true;
  if (!buffer_.allocate(tagLength)) {
    // Keeps the length within the memory that is really there.
    tagLength = tagCapacity;
    return false;
  }
  // Growth may move the memory, so pointers taken from `tagBytes` or `view()` earlier must not be
  // used after it.
  tagBytes = buffer_.data();
  buffer_.size() = tagCapacity = tagLength;
  return true;
}

std::string_view Tag::view() const { return buffer_.view().substr(0, std::max(tagLength, 0)); }

std::string_view Tag::payload() const {
  constexpr size_t kFraming = kTagHeaderSize + kTrailerSize;
  return view().size() < kFraming ? "" : view().substr(kTagHeaderSize, view().size() - kFraming);
}

void Tag::store(size_t pos, uint64_t value, size_t width) {
  if (Util::bytesFrom(bytes(), pos).size() >= width) Util::storeBigEndian(tagBytes + pos, value, width);
}

// The trailer holds the length without itself: a tag of 115 bytes gets 111 at position 111.
void Tag::setLen() { store(tagLength - kTrailerSize, tagLength - kTrailerSize, kTrailerSize); }

// Byte 7 holds the top 8 bits, behind the lower 24: 0x01020304 is stored as 02 03 04 01.
uint64_t Tag::tagTime() const { return uint64_t{at(7)} << 24 | Util::bigEndianAt(bytes(), 4, 3); }

void Tag::tagTime(uint64_t ms) {
  store(4, ms, 3);
  store(7, ms >> 24, 1);
}

int32_t Tag::offset() const {
  if (const auto header = EnhancedHeader::of(*this)) return header->compositionOffset();
  if (type() != VideoTag || (at(kLead) & 0x0F) != Avc) return 0;
  // The three bytes are signed: FF FF D8 is -40.
  return Util::signExtended(Util::bigEndianAt(bytes(), kLegacyOffset, 3), 24);
}

void Tag::offset(int64_t ms) { store(kLegacyOffset, ms, 3); }

// The mask drops the enhanced flag, so lead bytes 0x17 and 0x91 both count as keyframes. Generated
// keyframes do not.
void Tag::calcKeyframe() { keyframeFlag = type() == VideoTag && (at(kLead) >> 4 & 7) == KeyFrame; }

size_t Tag::skipModEx(size_t pos) const {
  while (const auto prefix = prefixAt(bytes(), pos)) pos = prefix->next;
  return pos;
}

uint32_t Tag::getDataOffset() const {
  if (const auto header = EnhancedHeader::of(*this)) return header->dataOffset();
  if (type() == AudioTag && at(kLead) >> 4 == Aac) return kLead + 2;
  if (type() == VideoTag && (at(kLead) & 0x0F) == Avc) return kLead + 5;
  return kLead + 1;
}

uint32_t Tag::getDataLen() const {
  const auto header = EnhancedHeader::of(*this);
  // Stops at the trailer or at the end of the first track, whichever comes first. A legacy H.264
  // tag of 115 bytes ends at 111 and has its data at 16, which gives 95. The inner minimum below
  // yields 0, not a wrapped number, when the header runs past the end.
  const size_t end = std::min(kTagHeaderSize + payload().size(), header ? header->dataEnd() : SIZE_MAX);
  return end - std::min<size_t>(end, getDataOffset());
}

uint32_t Tag::getTrackID() const {
  if (const auto header = EnhancedHeader::of(*this); header && header->isMultitrack())
    return header->mixesCodecs() ? 0 : (type() == VideoTag ? 400 : 100) + header->trackNumber();
  switch (type()) {
  case VideoTag: return 1;
  case AudioTag: return 2;
  case ScriptTag: return 3;
  default: return UINT32_MAX;
  }
}

// Reads the lead byte as that of a video tag whatever `type()` says, so check the type first.
const char *Tag::getVideoCodec() const {
  if (const auto header = EnhancedHeader::of(*this, VideoTag)) return header->codec();
  return Codec::nameOf(at(kLead) & 0x0F, kVideoCodecs, "unknown");
}

const char *Tag::getAudioCodec() const {
  if (const auto header = EnhancedHeader::of(*this, AudioTag)) return header->codec();
  const uint8_t format = at(kLead) >> 4;
  // Samples of one byte have no byte order.
  if (format == PlatformPcm && !(at(kLead) & kSixteenBits)) return "PCM";
  if (const Sound *sound = soundOf(format)) return sound->codec;
  return format == kDeviceSpecificSound ? "DeviceSpecific" : "unknown";
}

bool Tag::needsInitData() const {
  if (type() == AudioTag) {
    // Going by name covers both forms at once, as legacy and enhanced AAC share one.
    const std::string_view codec = getAudioCodec();
    return codec == "AAC" || codec == "opus" || codec == "FLAC";
  }
  if (const auto header = EnhancedHeader::of(*this))
    return !header->mixesCodecs() && header->innerType() != VideoMetadata;
  const uint8_t id = at(kLead) & 0x0F;
  return type() == VideoTag && (id == H263 || id == Avc);
}

bool Tag::isInitData() const {
  if (const auto header = EnhancedHeader::of(*this))
    return header->innerType() == SequenceStart || (type() == VideoTag && header->innerType() == TsSequenceStart);
  // Only AAC and H.264 have a packet type here. For other codecs this byte is media data, so the
  // result counts only together with the codec.
  const bool starts = at(kLegacyPacketType) == SequenceStart;
  if (type() == AudioTag) return at(kLead) >> 4 == Aac && starts;
  return type() == VideoTag && (at(kLead) >> 4 == InfoFrame || ((at(kLead) & 0x0F) == Avc && starts));
}

} // namespace FLV
