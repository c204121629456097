// A track's sample description and its picture and sound entries. An entry names its codec by its own box type, has
// the fixed fields of its kind of media, and ends in child boxes, among them the codec's configuration.
#pragma once

#include "mp4/box_kinds.h"

namespace KXSC {
class Meta;
}

namespace MP4 {

class STSD : public BoxOf<"stsd", BoxList> {
public:
  using BoxOf::BoxOf;
  explicit STSD(uint8_t version = 1, uint32_t flags = 0);

  std::string toPrettyString(uint32_t indent = 0) const;
};

class SampleEntry : public Box {
public:
  /// Of type "erro" until it is given a codec.
  SampleEntry() { setType("erro"); }
  explicit SampleEntry(Viewed viewed) : Box(viewed) {}

  MP4_FIELD(uint16_t, DataReferenceIndex, u16(6))
  std::string getCodec() const { return getType(); }
  void setCodec(const char *type) { setType(type); }

  std::string toPrettySampleString(uint32_t indent = 0) const;

protected:
  /// Replaces child `index` of the children at `first`, or appends.
  void setChild(size_t first, size_t index, const Box &box);
};

class VisualSampleEntry : public SampleEntry {
public:
  using SampleEntry::SampleEntry;
  VisualSampleEntry();
  /// With the codec's configuration box, if it is a known one, and square pixels.
  VisualSampleEntry(const KXSC::Meta &meta, size_t track);

  MP4_FIELD(uint16_t, Width, u16(24))
  MP4_FIELD(uint16_t, Height, u16(26))
  MP4_FIELD(double, HorizResolution, u32(28))
  MP4_FIELD(double, VertResolution, u32(32))
  MP4_FIELD(uint16_t, FrameCount, u16(40))
  MP4_FIELD(uint16_t, Depth, u16(74))
  std::string getCompressorName() const { return nameAt(kCompressorName.offset, kCompressorName.size); }
  /// Keeps at most 31 bytes, behind a length byte.
  void setCompressorName(std::string_view name);

  /// The first child, of whatever type: usually the codec's configuration.
  Box getCLAP() const { return getBoxEntry(0); }
  void setCLAP(const Box &box) { setBox(box, kFirstChild); }
  /// The second child, of whatever type. Without a first child the setter stores it as the first.
  Box getPASP() const { return getBoxEntry(1); }
  void setPASP(const Box &box) { setBoxEntry(getCLAP() ? 1 : 0, box); }

  std::vector<Box> getBoxEntries() const { return boxesFrom(kFirstChild); }
  size_t getBoxEntryCount() const { return skipBoxes(kFirstChild).passed; }
  Box getBoxEntry(size_t index) const { return boxAt(skipBoxes(kFirstChild, index).index); }
  void setBoxEntry(size_t index, const Box &box) { setChild(kFirstChild, index, box); }

  std::string toPrettyVisualString(uint32_t indent, std::string_view title) const;

private:
  static constexpr Field kCompressorName = raw(42, 32);
  static constexpr size_t kFirstChild = 78;
};

/// Also reads versions 1 and 2 of QuickTime's sound description.
class AudioSampleEntry : public SampleEntry {
public:
  using SampleEntry::SampleEntry;
  AudioSampleEntry();
  /// With the codec's configuration box. Every codec but AC-3 and Opus is described as MPEG-4 audio.
  AudioSampleEntry(const KXSC::Meta &meta, size_t track);

  uint16_t getVersion() const { return get<uint16_t>(u16(8)); }
  MP4_FIELD(uint16_t, ChannelCount, getVersion() == 2 ? u32(40) : u16(16))
  MP4_FIELD(uint16_t, SampleSize, u16(18))
  MP4_FIELD(uint16_t, PreDefined, u16(20))
  /// In hertz. Only version 2 has room for more than 65535; the others store 0 instead.
  uint32_t getSampleRate() const;
  void setSampleRate(uint32_t rate);

  /// Where the children start.
  size_t getBoxOffset() const;
  /// The first child.
  Box getCodecBox() const { return getBoxEntry(0); }
  void setCodecBox(const Box &box) { setBox(box, getBoxOffset()); }
  /// The second child, where a protected entry keeps its "sinf".
  Box getSINFBox() const { return getBoxEntry(1); }

  std::vector<Box> getBoxEntries() const { return boxesFrom(getBoxOffset()); }
  size_t getBoxEntryCount() const { return skipBoxes(getBoxOffset()).passed; }
  Box getBoxEntry(size_t index) const { return boxAt(skipBoxes(getBoxOffset(), index).index); }
  void setBoxEntry(size_t index, const Box &box) { setChild(getBoxOffset(), index, box); }

  /// An AudioSpecificConfig for AAC-LC with these channels and the nearest standard rate.
  uint16_t toAACInit() const;

  std::string toPrettyAudioString(uint32_t indent, std::string_view title) const;
};

template <Literal type, Literal title>
class VisualEntryOf : public BoxOf<type, VisualSampleEntry> {
public:
  using BoxOf<type, VisualSampleEntry>::BoxOf;
  std::string toPrettyString(uint32_t indent = 0) const { return this->toPrettyVisualString(indent, title.text); }
};

template <Literal type, Literal title>
class AudioEntryOf : public BoxOf<type, AudioSampleEntry> {
public:
  using BoxOf<type, AudioSampleEntry>::BoxOf;
  std::string toPrettyString(uint32_t indent = 0) const { return this->toPrettyAudioString(indent, title.text); }
};

using AVC1 = VisualEntryOf<"avc1", "[avc1] Advanced Video Codec 1">;
using H264 = VisualEntryOf<"h264", "[h264] H.264/MPEG-4 AVC">;
using HEV1 = VisualEntryOf<"hev1", "[hev1] High Efficiency Video Codec 1">;
using AV01 = VisualEntryOf<"av01", "[av01] AV1 Video">;
using VP08 = VisualEntryOf<"vp08", "[vp08] VP8 Video">;
using VP09 = VisualEntryOf<"vp09", "[vp09] VP9 Video">;
using MP4A = AudioEntryOf<"mp4a", "[mp4a] MPEG-4 Audio">;
using AAC = AudioEntryOf<"aac ", "[aac ] Advanced Audio Codec">;
using Opus = AudioEntryOf<"Opus", "[Opus] Opus Audio">;

} // namespace MP4
