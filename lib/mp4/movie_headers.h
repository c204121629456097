// The headers of a movie, a track and its media, and the track's handler.
//
// Version 0 has 32-bit times, every other version 64-bit ones. Fresh boxes have version 0, and a change of version
// does not move the fields.
#pragma once

#include "mp4/box_kinds.h"

namespace KXSC {
class Meta;
}

namespace MP4 {

class Printout;

/// The two dates that all three headers open with.
class DatedHeader : public fullBox {
public:
  using fullBox::fullBox;

  MP4_FIELD(uint64_t, CreationTime, byVersion(u32(4), u64(4)))
  MP4_FIELD(uint64_t, ModificationTime, byVersion(u32(8), u64(12)))

protected:
  Printout printDates(uint32_t indent, std::string_view title) const;
};

/// A header with a clock of its own: that of the movie or of one track's media.
class TimedHeader : public DatedHeader {
public:
  using DatedHeader::DatedHeader;

  MP4_FIELD(uint32_t, TimeScale, byVersion(u32(12), u32(20)))
  MP4_FIELD(uint64_t, Duration, byVersion(u32(16), u64(24)))
};

/// Adds the 3x3 display matrix, which lies at `offset` in version 0 and is read and written as `Element`.
template <class Base, class Element, size_t offset>
class WithMatrix : public Base {
public:
  using Base::Base;

  static constexpr size_t getMatrixCount() { return 9; }
  Element getMatrix(size_t index) const {
    return static_cast<Element>(this->template get<int32_t>(element(index)) / one(index));
  }
  void setMatrix(Element value, size_t index) { this->set(element(index), static_cast<int64_t>(value * one(index))); }

  /// In degrees: 0, 90, 180 or 270.
  uint16_t getRotation() const {
    if (getMatrix(1) > 0 && getMatrix(3) < 0) return 90;
    if (getMatrix(1) < 0 && getMatrix(3) > 0) return 270;
    return getMatrix(0) < 0 && getMatrix(4) < 0 ? 180 : 0;
  }

protected:
  void setUnityMatrix() {
    for (const size_t index : {0, 4, 8}) setMatrix(1, index);
  }

private:
  Field element(size_t index) const { return this->byVersion(u32(offset + 4 * index), u32(offset + 12 + 4 * index)); }
  /// The last column is 2.30 fixed point, the others 16.16.
  static double one(size_t index) { return index % 3 == 2 ? 1 << 30 : 1 << 16; }
};

class MVHD : public BoxOf<"mvhd", WithMatrix<TimedHeader, double, 36>> {
public:
  using BoxOf::BoxOf;
  explicit MVHD(uint64_t duration = 0);

  /// Raw 16.16 and 8.8 fixed point.
  MP4_FIELD(uint32_t, Rate, byVersion(u32(20), u32(32)))
  MP4_FIELD(uint16_t, Volume, byVersion(u16(24), u16(36)))
  /// The id for the next track to be added.
  MP4_FIELD(uint32_t, TrackID, byVersion(u32(96), u32(108)))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class TKHD : public BoxOf<"tkhd", WithMatrix<DatedHeader, int32_t, 40>> {
public:
  using BoxOf::BoxOf;
  explicit TKHD(uint32_t trackId = 0, uint64_t duration = 0, uint32_t width = 0, uint32_t height = 0);
  /// The track id is the track's index plus one.
  TKHD(const KXSC::Meta &meta, size_t track);

  /// Writes the defaults: an enabled track at full volume, unrotated.
  void initialize();

  MP4_FIELD(uint32_t, TrackID, byVersion(u32(12), u32(20)))
  MP4_FIELD(uint64_t, Duration, byVersion(u32(20), u64(28)))
  MP4_FIELD(uint16_t, Layer, byVersion(u16(32), u16(44)))
  MP4_FIELD(uint16_t, AlternateGroup, byVersion(u16(34), u16(46)))
  MP4_FIELD(uint16_t, Volume, byVersion(u16(36), u16(48)))
  MP4_FIELD(double, Width, byVersion(u32(76), u32(88)))
  MP4_FIELD(double, Height, byVersion(u32(80), u32(92)))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class MDHD : public BoxOf<"mdhd", TimedHeader> {
public:
  using BoxOf::BoxOf;
  explicit MDHD(uint64_t duration = 0, std::string_view language = {});

  uint16_t getLanguageInt() const { return get<uint16_t>(language()) & kLanguageBits; }
  void setLanguage(uint16_t packed) { set(language(), packed & kLanguageBits); }
  /// Three characters, whether or not the field holds an ISO 639-2 code.
  std::string getLanguage() const;
  /// "und" stands in for a code that is not three characters long.
  void setLanguage(std::string_view code);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  static constexpr uint16_t kLanguageBits = 0x7FFF;
  Field language() const { return byVersion(u16(20), u16(32)); }
};

class HDLR : public BoxOf<"hdlr"> {
public:
  using BoxOf::BoxOf;
  /// `trackType` is that of the stream model: "video", "audio" or "meta".
  explicit HDLR(std::string_view trackType = {}, std::string_view name = {});

  MP4_BOUNDED_FIELD(std::string, HandlerType, raw(8, 4))
  std::string getName() const { return nameAt(kNameOffset); }
  void setName(std::string_view name) { setString(name, kNameOffset); }

  /// The stream model's name for this kind of track; empty if it has none.
  std::string_view trackType() const;

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  static constexpr size_t kNameOffset = 24;
};

} // namespace MP4
