/*
 * Steps over the variable-length descriptor before a VP8 or VP9 payload and returns the frame
 * bytes behind it. The optional fields must be skipped in the order they are sent, and a single
 * ok() after the last skip catches a descriptor that was cut short.
 */
#include "rtp/vpx.h"

#include "base/byte_reader.h"

namespace RTP {
namespace {

void skipPictureId(Util::ByteReader &reader) {
  if (reader.u8() & 0x80) reader.skip(1);
}

void skipReferences(Util::ByteReader &reader) {
  constexpr int kMostReferences = 3;
  for (int i = 0; i < kMostReferences; ++i) {
    // The low bit says that another reference byte follows.
    if (!(reader.u8() & 1)) return;
  }
}

void skipScalabilityStructure(Util::ByteReader &reader) {
  constexpr uint8_t kHasSizes = 0x10, kHasGroup = 0x08;
  const uint8_t flags = reader.u8();
  // The top three bits hold the layer count less one, at 4 bytes a layer: 0x30 means two layers,
  // so 8 bytes.
  if (flags & kHasSizes) reader.skip(4 * ((flags >> 5) + 1));
  if (!(flags & kHasGroup)) return;
  for (int pictures = reader.u8(); pictures > 0; --pictures) reader.skip(reader.u8() >> 2 & 3);
}

} // namespace

std::optional<FramePiece> readVp8Payload(std::string_view payload) {
  constexpr uint8_t kExtended = 0x80, kHasPictureId = 0x80, kHasBaseIndex = 0x40, kHasLayerOrKeyIndex = 0x30;
  Util::ByteReader reader(payload);
  const uint8_t flags = reader.u8();
  const uint8_t extensions = flags & kExtended ? reader.u8() : 0;
  if (extensions & kHasPictureId) skipPictureId(reader);
  if (extensions & kHasBaseIndex) reader.skip(1);
  // Both flags share one byte, so it is skipped once even when both are set.
  if (extensions & kHasLayerOrKeyIndex) reader.skip(1);
  if (!reader.ok()) return std::nullopt;
  const unsigned partition = flags & 7;
  return FramePiece{Util::asText(reader.rest()), (flags & kVp8Start) && !partition, partition};
}

std::optional<FramePiece> readVp9Payload(std::string_view payload) {
  constexpr uint8_t kHasPictureId = 0x80, kHasLayers = 0x20, kFlexible = 0x10, kHasStructure = 0x02;
  Util::ByteReader reader(payload);
  const uint8_t flags = reader.u8();
  if (flags & kHasPictureId) skipPictureId(reader);
  if (flags & kHasLayers) reader.skip(flags & kFlexible ? 1 : 2);
  if ((flags & kFlexible) && (flags & kVp9Predicted)) skipReferences(reader);
  if (flags & kHasStructure) skipScalabilityStructure(reader);
  if (!reader.ok()) return std::nullopt;
  return FramePiece{Util::asText(reader.rest()), (flags & kVp9Begin) != 0};
}

} // namespace RTP
