/*
 * Describes a tag in text: its total size, then what its payload header says, or the parsed values
 * of a script tag. Audio and video each ask EnhancedHeader::of which kind of header they have. An
 * enhanced one goes to describeEnhanced, which walks its prefixes, packet types and track layout;
 * a legacy one is read bit by bit on the spot.
 */
#include "base/strings.h"
#include "formats/amf.h"
#include "formats/flv_layout.h"

namespace FLV {
namespace {

// Indexed by the two rate bits of a legacy audio header, so it needs exactly four entries in this
// order.
constexpr const char *kRateClasses[] = {" 5.5kHz", " 11kHz", " 22kHz", " 44kHz"};
constexpr const char *kMultitrackKinds[] = {" OneTrack ", " ManyTracks ", " ManyTracksManyCodecs "};
constexpr Codec::Name kFrameTypes[] = {{KeyFrame, "keyframe"},
                                       {InterFrame, "iframe"},
                                       {DisposableFrame, "disposableiframe"},
                                       {GeneratedKeyFrame, "generatedkeyframe"},
                                       {InfoFrame, "videoinfo"}};
constexpr Codec::Name kAvcPackets[] = {{0, " header"}, {1, " NALU"}, {2, " endofsequence"}};
constexpr Codec::Name kVideoPackets[] = {{0, "SequenceStart"}, {1, "CodedFrames"}, {2, "SequenceEnd"},
                                         {3, "CodedFramesX"},  {4, "Metadata"},    {5, "MPEG2TSSequenceStart"},
                                         {6, "Multitrack"}};
constexpr Codec::Name kAudioPackets[] = {
    {0, "initdata"}, {1, ""}, {2, "sequence end"}, {4, "multichannel config"}, {5, "multitrack"}};

const char *getVidPktType(uint8_t type) { return Codec::nameOf(type, kVideoPackets); }
const char *getAudPktType(uint8_t type) { return Codec::nameOf(type, kAudioPackets, "UNKNOWN PACKET TYPE"); }

uint8_t byteOf(const Tag &tag, size_t pos) { return Util::bigEndianAt(Util::asBytes(tag.view()), pos, 1); }

std::string describeEnhanced(const Tag &tag, const EnhancedHeader &header) {
  const bool video = tag.type() == VideoTag;
  const auto nameOf = video ? getVidPktType : getAudPktType;
  std::string text;
  // Prefixes stand before the real packet type and can follow one another. The byte at the end of
  // a prefix holds its kind in the high four bits, and the next search starts at that same byte.
  for (size_t pos = kTagHeaderSize; const auto prefix = prefixAt(Util::asBytes(tag.view()), pos);) {
    pos = prefix->next;
    text += Util::formatString(" [ModEx %d, %zub]", byteOf(tag, pos) >> 4, prefix->size);
  }
  (text += ' ') += nameOf(header.outerType());
  if (header.isMultitrack()) {
    // Checked before the table is indexed, since it has three names and the kind comes from the
    // tag.
    if (header.kind() > ManyCodecs) return text + Util::formatString(" UnknownMultiTrackType(%d)", header.kind());
    (text += kMultitrackKinds[header.kind()]) += nameOf(header.innerType());
    // With mixed codecs no single track number or FourCC speaks for the whole tag, so the text
    // ends here.
    if (header.mixesCodecs()) return text;
    text += Util::formatString(" TrackID=%d", header.trackNumber());
  }
  const uint8_t inner = header.innerType();
  const bool namesCodec = video ? inner != VideoMetadata && inner != VideoMultitrack : inner != AudioMultitrack;
  return namesCodec ? text.append(" 4CC=").append(header.fourCC()) : text;
}

std::string describeAudio(const Tag &tag) {
  const std::string codec = tag.getAudioCodec();
  // This must come before the legacy bits are read, because an enhanced header uses the same bits
  // for its packet type.
  if (const auto header = EnhancedHeader::of(tag)) return codec + " audio" + describeEnhanced(tag, *header);
  const uint8_t lead = byteOf(tag, kTagHeaderSize);
  // A first byte of 0xAF reads as rate class 3, 16 bits and stereo: " 44kHz 16bit stereo audio".
  return codec + kRateClasses[lead >> 2 & 3] + (lead & kSixteenBits ? " 16bit" : " 8bit") +
         (lead & kStereo ? " stereo" : " mono") + " audio" + (tag.isInitData() ? " initdata" : "");
}

std::string describeVideo(const Tag &tag) {
  const uint8_t lead = byteOf(tag, kTagHeaderSize);
  // The mask drops the top bit, which marks an enhanced header, so 0x10 and 0x90 both read as a
  // keyframe.
  const std::string text = std::string(tag.getVideoCodec()) + " video " + (tag.isInitData() ? "init " : "") +
                           Codec::nameOf(lead >> 4 & 7, kFrameTypes, "");
  if (const auto header = EnhancedHeader::of(tag)) return text + describeEnhanced(tag, *header);
  return (lead & 0x0F) == Avc ? text + Codec::nameOf(byteOf(tag, kTagHeaderSize + 1), kAvcPackets, "") : text;
}

} // namespace

std::string Tag::tagType() const {
  const std::string size = std::to_string(tagLength) + " bytes of ";
  switch (type()) {
  case AudioTag: return size + describeAudio(*this);
  case VideoTag: return size + describeVideo(*this);
  case ScriptTag: return size + "(meta)data: " + AMF::parse(payload()).Print();
  default: return size + "unknown";
  }
}

} // namespace FLV
