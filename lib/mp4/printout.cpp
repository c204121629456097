/*
 * Implements the text building that the boxes' printouts share. Everything is appended to one
 * string; nested boxes indent their own lines, so their text is added as it stands.
 */
#include "mp4/printout.h"

#include "base/encode.h"

#include <cinttypes>

namespace MP4 {

std::string hexNumber(uint64_t value, int digits) {
  char text[24];
  // The precision is a minimum: 0x10000 with 8 digits gives "00010000", while a longer value is
  // not cut. Sixteen digits and the terminator fit the buffer.
  std::snprintf(text, sizeof text, "%.*" PRIx64, digits, value);
  return text;
}

std::string hexBytes(std::string_view bytes, std::string_view after) {
  std::string text;
  // `after` follows the last byte too: 0A FF with a space gives "0a ff ".
  for (const char byte : bytes) text.append(Encodings::Hex::chr(byte)).append(after);
  return text;
}

Printout::Printout(const Box &box, uint32_t indent, std::string_view title) : indent_(indent) {
  lineAt(0, title, " (", box.boxedSize(), ")");
}

Printout Printout::ofFullBox(const fullBox &box, uint32_t indent, std::string_view title) {
  Printout out(box, indent, title);
  out.add(box.toPrettyString(indent));
  return out;
}

Printout &Printout::boxes(const std::vector<Box> &nested, uint32_t level) {
  for (const Box &box : nested) add(box.toPrettyString(indent_ + level));
  return *this;
}

Printout &Printout::add(std::string_view text) {
  text_ += text;
  return *this;
}

std::string Printout::toText(double value) {
  char text[32];
  // Six significant digits without trailing zeros: 1.0 gives "1", 1234567 gives "1.23457e+06".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

} // namespace MP4
