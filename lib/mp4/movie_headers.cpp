/*
 * Fills in the defaults of fresh movie, track and media headers, translates between stored codes
 * and their readable forms, and prints the boxes. Movie and media headers start with a clock of
 * 1000 units a second, so the durations passed to them are milliseconds. The three dated headers
 * share `printDates` for the opening of their text, and `kHandlers` serves both directions of the
 * handler lookup.
 */
#include "mp4/movie_headers.h"

#include "mp4/printout.h"

namespace MP4 {
namespace {

constexpr uint32_t kMilliseconds = 1000;
constexpr uint32_t kNormalRate = 0x00010000;
constexpr uint16_t kFullVolume = 0x0100;
// Bit 0 marks the track as enabled, bit 1 as part of the movie.
constexpr uint32_t kEnabledInMovie = 3;

struct Handler {
  std::string_view trackType;
  const char *code;
};
constexpr Handler kHandlers[] = {{"video", "vide"}, {"audio", "soun"}, {"meta", "sbtl"}};

// Generic because the elements are doubles in `mvhd` but integers in `tkhd`: a first element of
// 0x8000 prints as 0.5 in the one and as 0 in the other.
std::string matrixText(const auto &header) {
  return commaList(header.getMatrixCount(), [&](size_t i) { return header.getMatrix(i); });
}

} // namespace

// The chain ends in a reference to a temporary, so the caller gets a copy, to which it adds its
// own fields.
Printout DatedHeader::printDates(uint32_t indent, std::string_view title) const {
  return Printout::ofFullBox(*this, indent, title)
      .field("CreationTime", getCreationTime())
      .field("ModificationTime", getModificationTime());
}

MVHD::MVHD(uint64_t duration) {
  setTimeScale(kMilliseconds);
  setDuration(duration);
  setRate(kNormalRate);
  setVolume(kFullVolume);
  setUnityMatrix();
  setTrackID(UINT32_MAX);
}

std::string MVHD::toPrettyString(uint32_t indent) const {
  return printDates(indent, "[mvhd] Movie Header Box")
      .field("TimeScale", getTimeScale())
      .field("Duration", getDuration())
      .field("Rate", getRate())
      .field("Volume", getVolume())
      .field("Matrix", matrixText(*this))
      .field("Rotation", getRotation())
      .field("NextTrackID", getTrackID())
      .str();
}

TKHD::TKHD(uint32_t trackId, uint64_t duration, uint32_t width, uint32_t height) {
  initialize();
  setTrackID(trackId);
  setDuration(duration);
  setWidth(width);
  setHeight(height);
}

void TKHD::initialize() {
  setType(kType);
  // Has to precede the other setters, since it replaces the whole payload. It also puts the
  // version back to 0, whose last field, the height, ends at 80 + 4 = 84.
  setPayload(std::string(84, '\0'));
  setFlags(kEnabledInMovie);
  setUnityMatrix();
  setVolume(kFullVolume);
}

std::string TKHD::toPrettyString(uint32_t indent) const {
  return printDates(indent, "[tkhd] Track Header Box")
      .field("TrackID", getTrackID())
      .field("Duration", getDuration())
      .field("Layer", getLayer())
      .field("AlternateGroup", getAlternateGroup())
      .field("Volume", getVolume())
      .field("Matrix", matrixText(*this))
      .field("Rotation", getRotation())
      .field("Width", getWidth())
      .field("Height", getHeight())
      .str();
}

MDHD::MDHD(uint64_t duration, std::string_view language) {
  // The language ends at byte 22 in version 0; two more bytes complete the layout.
  growTo(24);
  setTimeScale(kMilliseconds);
  setDuration(duration);
  setLanguage(language);
}

std::string MDHD::getLanguage() const {
  std::string code;
  // Each letter is five bits, the first one highest, and 0x60 moves it back to lower case: 5
  // becomes 0x65, "e". A zero field gives three backquotes.
  for (const int shift : {10, 5, 0}) code += static_cast<char>(0x60 | (getLanguageInt() >> shift & 0x1F));
  return code;
}

void MDHD::setLanguage(std::string_view code) {
  uint16_t packed = 0;
  // "eng" packs as 5, 14, 7: 5 << 10 | 14 << 5 | 7 = 0x15C7. The mask drops the case bit, so "ENG"
  // packs the same.
  for (const char letter : code.size() == 3 ? code : "und") packed = packed << 5 | (letter & 0x1F);
  setLanguage(packed);
}

std::string MDHD::toPrettyString(uint32_t indent) const {
  return printDates(indent, "[mdhd] Media Header Box")
      .field("TimeScale", getTimeScale())
      .field("Duration", getDuration())
      .field("Language", getLanguage())
      .str();
}

HDLR::HDLR(std::string_view trackType, std::string_view name) {
  for (const auto &handler : kHandlers) {
    // A track type that is not in the table leaves the handler type unwritten.
    if (handler.trackType == trackType) setHandlerType(handler.code);
  }
  setName(name);
}

// The view points at a string literal of the table, so it outlives the box.
std::string_view HDLR::trackType() const {
  for (const auto &handler : kHandlers) {
    if (getHandlerType() == handler.code) return handler.trackType;
  }
  return {};
}

std::string HDLR::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[hdlr] Handler Reference")
      .field("HandlerType", getHandlerType())
      .field("Name", getName())
      .str();
}

} // namespace MP4
