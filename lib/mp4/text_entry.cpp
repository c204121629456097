/*
 * Reads, writes and prints the timed-text sample entry and its font table. For each record, an
 * overload of `eachField` pairs payload offsets with struct members; the getters pass it a reader
 * and the setters a writer, so both directions share one layout. The default style refers to the
 * default font by its number, 1, so the two constructors have to agree on it.
 */
#include "mp4/text_entry.h"

#include "base/log.h"
#include "mp4/printout.h"

namespace MP4 {
namespace {

constexpr Field kFontNameLength = u8(4);

/// Calls `visit` with the place and the member of each of a record's fields.
void eachField(BoxRecord &record, auto visit) {
  visit(u16(18), record.top);
  visit(u16(20), record.left);
  visit(u16(22), record.bottom);
  visit(u16(24), record.right);
}

// The record fills bytes 26 to 37 of the payload, which is why the first child box is stored at
// 38.
void eachField(StyleRecord &record, auto visit) {
  visit(u16(26), record.startChar);
  visit(u16(28), record.endChar);
  visit(u16(30), record.fontID);
  visit(u8(32), record.faceStyleFlags);
  visit(u8(33), record.fontSize);
  for (size_t i = 0; i < 4; ++i) visit(u8(34 + i), record.textColorRGBA[i]);
}

} // namespace

FontRecord::FontRecord() { VESK_LOG(Info, "fontrecord constr"); }

void FontRecord::setFont(const char *name) {
  // `name` must be a zero-terminated string. The text is cut to the stored length so that the two
  // agree: 300 bytes give a length of 44 and keep the first 44 bytes.
  font = name;
  fontNameLength = static_cast<uint8_t>(font.size());
  font.resize(fontNameLength);
  VESK_LOG(Info, "font set");
}

FontTableBox::FontTableBox() {
  VESK_LOG(Info, "ftab constructor");
  FontRecord record;
  record.fontID = 1;
  record.setFont("Serif");
  setEntryCount(1);
  setFontRecord(record);
}

void FontTableBox::setFontRecord(const FontRecord &record) {
  std::string name = record.font;
  // Callers can set the two members separately, so the text is cut, or padded with zero bytes, to
  // the length that the record states.
  name.resize(record.fontNameLength);
  // The name goes in before the other fields: if there is no room for it, the font number and the
  // length stay as they were.
  if (!splice(kFontNameLength.end(), getStringLen(kFontNameLength.end()) + 1, name)) return;
  setFontId(record.fontID);
  set(kFontNameLength, record.fontNameLength);
}

std::string FontTableBox::toPrettyString(uint32_t indent) const {
  // The name is printed by its stored length, not up to a zero byte.
  return Printout(*this, indent, "[ftab] Font Table Box")
      .field("EntryCount", getEntryCount())
      .field("FontID", getFontId())
      .field("Font", payloadBytes(kFontNameLength.end(), get<size_t>(kFontNameLength)))
      .str();
}

TextSampleEntry::TextSampleEntry() {
  setHzJustification(1);
  setVtJustification(-1);
  // Members not named here are written as zero, among them the character range and the face flags.
  setStyleRecord({.fontID = 1, .fontSize = 18, .textColorRGBA = {0xFF, 0xFF, 0xFF, 0xFF}});
}

BoxRecord TextSampleEntry::getBoxRecord() const {
  BoxRecord record;
  eachField(record, fieldReader());
  return record;
}

// `eachField` takes a non-const reference, since the reader fills the record through it, so the
// setter works on its own copy.
void TextSampleEntry::setBoxRecord(BoxRecord record) { eachField(record, fieldWriter()); }

StyleRecord TextSampleEntry::getStyleRecord() const {
  StyleRecord record;
  eachField(record, fieldReader());
  return record;
}

void TextSampleEntry::setStyleRecord(StyleRecord record) { eachField(record, fieldWriter()); }

std::string TextSampleEntry::toPrettyTextString(uint32_t indent, std::string_view title) const {
  const BoxRecord box = getBoxRecord();
  const StyleRecord style = getStyleRecord();
  return Printout(*this, indent, title)
      .field("DisplayFlags", getDisplayFlags())
      .field("HzJustification", getHzJustification())
      .field("VtJustification", getVtJustification())
      .field("BackGroundColorRGBA", commaList(4, [&](size_t i) { return getBackGroundColorRGBA(i); }))
      .field("BoxRecord", "top ", box.top, ", left ", box.left, ", bottom ", box.bottom, ", right ", box.right)
      .field("StartChar", style.startChar)
      .field("EndChar", style.endChar)
      .field("FontID", style.fontID)
      .field("FaceStyleFlags", style.faceStyleFlags)
      .field("FontSize", style.fontSize)
      .field("TextColorRGBA", commaList(4, [&](size_t i) { return style.textColorRGBA[i]; }))
      .str();
}

TX3G::TX3G() { VESK_LOG(Info, "tx3g constructor"); }

std::string TX3G::toPrettyString(uint32_t indent) const {
  return toPrettyTextString(indent, "[tx3g] MPEG-4 Timed Text");
}

} // namespace MP4
