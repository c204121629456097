// The audio and video headers of an FLV tag, and the codecs that they can name. Not for callers.
#pragma once

#include "base/byte_fields.h"
#include "codec/name_table.h"
#include "formats/flv_tag.h"

namespace FLV {

/// The high nibble of an audio payload's first byte.
enum SoundFormat : uint8_t { PlatformPcm = 0, EnhancedAudio = 9, Aac = 10 };
/// The low nibble of a legacy video payload's first byte, and bits 6-4 of any.
enum VideoCodecId : uint8_t { H263 = 2, Avc = 7 };
enum FrameType : uint8_t { KeyFrame = 1, InterFrame, DisposableFrame, GeneratedKeyFrame, InfoFrame };
inline constexpr uint8_t kEnhancedVideo = 0x80;
inline constexpr uint8_t kSixteenBits = 2, kStereo = 1;

/// Of the enhanced forms. The first two are also the packet types of legacy AAC and H.264.
enum PacketType : uint8_t {
  SequenceStart = 0,
  CodedFrames = 1,
  VideoMetadata = 4,
  TsSequenceStart = 5,
  AudioMultitrack = 5,
  VideoMultitrack = 6,
  ModEx = 7
};
enum MultitrackKind : uint8_t { OneTrack, ManyTracks, ManyCodecs };

inline constexpr Codec::Name kVideoCodecs[] = {{1, "JPEG"},     {H263, "H263"},      {3, "ScreenVideo1"}, {4, "VP6"},
                                               {5, "VP6Alpha"}, {6, "ScreenVideo2"}, {Avc, "H264"}};

struct Sound {
  uint8_t format;
  const char *codec;
  /// The rate that the format implies, whatever the header's rate class; 0 for none.
  uint32_t fixedRate = 0;
};
/// A codec's general format comes before those for one rate.
inline constexpr Sound kSounds[] = {{PlatformPcm, "PCMPE"},
                                    {1, "ADPCM"},
                                    {2, "MP3"},
                                    {14, "MP3", 8000},
                                    {3, "PCM"},
                                    {6, "Nellymoser"},
                                    {5, "Nellymoser", 8000},
                                    {4, "Nellymoser", 16000},
                                    {7, "ALAW", 8000},
                                    {8, "ULAW", 8000},
                                    {Aac, "AAC"},
                                    {11, "Speex", 16000}};
inline constexpr uint32_t kClassRates[] = {5512, 11025, 22050, 44100};

struct FourCC {
  std::string_view code;
  const char *codec;
  /// Whether we build sequence headers for it.
  bool written = true;
};
inline constexpr FourCC kVideoFourCCs[] = {
    {"av01", "AV1"}, {"avc1", "H264"}, {"hvc1", "HEVC"}, {"vp08", "VP8"}, {"vp09", "VP9"}};
inline constexpr FourCC kAudioFourCCs[] = {{"ac-3", "AC3"}, {"Opus", "opus"},         {"fLaC", "FLAC"},
                                           {"mp4a", "AAC"}, {"ec-3", "EAC-3", false}, {".mp3", "MP3", false}};

/// Null for a format that names no codec of the table.
const Sound *soundOf(uint8_t format);

/// A ModEx prefix: `size` bytes of data, followed at `next` by its own type and the next packet type.
struct Prefix {
  size_t size;
  size_t next;
};
/// The prefix that the packet type at `pos` announces, if any.
std::optional<Prefix> prefixAt(Util::Bytes tag, size_t pos);

/// The enhanced header of an audio or video tag.
class EnhancedHeader {
public:
  /// Reads the tag as that type; nothing if it is in the legacy form or neither audio nor video.
  static std::optional<EnhancedHeader> of(const Tag &tag, uint8_t type);
  static std::optional<EnhancedHeader> of(const Tag &tag) { return of(tag, tag.type()); }

  uint8_t outerType() const { return at(pos_) & 0x0F; }
  bool isMultitrack() const { return outerType() == (video_ ? VideoMultitrack : AudioMultitrack); }
  /// These two are those of a multitrack packet.
  uint8_t kind() const { return at(pos_ + 1) >> 4; }
  uint8_t trackNumber() const { return at(pos_ + 6); }
  /// Such packets are recognised, but not taken apart.
  bool mixesCodecs() const { return isMultitrack() && kind() == ManyCodecs; }
  /// The type of what the packet carries.
  uint8_t innerType() const { return at(innerPos()) & 0x0F; }
  std::string_view fourCC() const { return Util::textAt(tag_, innerPos() + 1, 4); }

  const char *codec() const;
  int32_t compositionOffset() const;
  size_t dataOffset() const;
  /// Where the first of many tracks ends; no limit for any other packet.
  size_t dataEnd() const;

private:
  EnhancedHeader(Util::Bytes tag, size_t pos, bool video) : tag_(tag), pos_(pos), video_(video) {}

  uint8_t at(size_t pos) const { return Util::bigEndianAt(tag_, pos, 1); }
  size_t innerPos() const { return pos_ + isMultitrack(); }
  bool hasTrackSize() const { return isMultitrack() && kind() == ManyTracks; }
  size_t bodyPos() const { return pos_ + (isMultitrack() ? 7 : 5) + (hasTrackSize() ? 3 : 0); }
  bool hasCompositionOffset() const;

  Util::Bytes tag_;
  /// Of the first packet type behind the prefixes.
  size_t pos_;
  bool video_;
};

} // namespace FLV
