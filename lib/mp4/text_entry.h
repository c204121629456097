// The timed-text sample entry of 3GPP TS 26.245, and its font table.
#pragma once

#include "mp4/sample_entry.h"

namespace MP4 {

struct BoxRecord {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
};

struct StyleRecord {
  uint16_t startChar = 0;
  uint16_t endChar = 0;
  uint16_t fontID = 0;
  uint8_t faceStyleFlags = 0;
  uint8_t fontSize = 0;
  uint8_t textColorRGBA[4] = {};
};

struct FontRecord {
  FontRecord();
  /// Keeps as many bytes as the length modulo 256.
  void setFont(const char *name);

  uint16_t fontID = 0;
  uint8_t fontNameLength = 0;
  std::string font;
};

/// Only the first record has accessors.
class FontTableBox : public BoxOf<"ftab"> {
public:
  using BoxOf::BoxOf;
  /// With font 1, "Serif".
  FontTableBox();

  MP4_FIELD(uint16_t, EntryCount, u16(0))
  MP4_FIELD(uint16_t, FontId, u16(2))
  void setFontRecord(const FontRecord &record);

  std::string toPrettyString(uint32_t indent = 0) const;
};

class TextSampleEntry : public SampleEntry {
public:
  using SampleEntry::SampleEntry;
  /// White text of size 18 in font 1, centred at the bottom.
  TextSampleEntry();
  /// Without a font table. Only the codec "subtitle" gives it a type.
  TextSampleEntry(const KXSC::Meta &meta, size_t track);

  MP4_FIELD(uint32_t, DisplayFlags, u32(8))
  MP4_FIELD(int8_t, HzJustification, u8(12))
  MP4_FIELD(int8_t, VtJustification, u8(13))
  MP4_ENTRY_FIELD(uint8_t, BackGroundColorRGBA, u8(14 + index))
  BoxRecord getBoxRecord() const;
  void setBoxRecord(BoxRecord record);
  StyleRecord getStyleRecord() const;
  void setStyleRecord(StyleRecord record);

  /// Both store the first child.
  void setCodecBox(const Box &box) { setBox(box, 38); }
  void setFontTableBox(const FontTableBox &fonts) { setCodecBox(fonts); }

  std::string toPrettyTextString(uint32_t indent, std::string_view title) const;
};

class TX3G : public BoxOf<"tx3g", TextSampleEntry> {
public:
  using BoxOf::BoxOf;
  TX3G();

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
