/*
 * Draws a line of UTF-8 text into a region by overwriting luma. writeText chooses the place from
 * the region and its margins, so the picture has to be placed first, then calls writeCodePoint for
 * one cell after another. That finds the glyph, moves the position on and leaves clipping to
 * regionLine.
 */
#include "formats/pixels_text.h"

#include <algorithm>
#include <bit>

namespace PixFmtUYVY {
namespace {

constexpr uint8_t kWhite = 240;
constexpr uint64_t kGapBelowPicture = 4;

/// The glyph of the character that `text` starts with, or null.
const uint8_t *glyphOf(std::string_view text) {
  const size_t length = utf8CodeSize(text, 0);
  if (length == 1) return text[0] >= ' ' && text[0] <= '~' ? font8x8_basic[text[0] - ' '] : nullptr;
  if (length != 2 || text.size() < 2) return nullptr;
  // The bytes C3 A9 give 3 * 64 + 41 = 233, which is U+00E9 and entry 73 of the table.
  const unsigned codePoint = (text[0] & 0x1F) << 6 | (text[1] & 0x3F);
  return codePoint >= 0xA0 && codePoint <= 0xFF ? font8x8_ext_latin[codePoint - 0xA0] : nullptr;
}

// At least 1, so that loops get past a byte that starts no sequence.
size_t stepAt(std::string_view text, size_t position) { return std::max<size_t>(utf8CodeSize(text, position), 1); }

} // namespace

size_t utf8CodeSize(std::string_view text, size_t position) {
  if (position >= text.size()) return 0;
  const int ones = std::countl_one(static_cast<uint8_t>(text[position]));
  return ones == 0 ? 1 : ones >= 2 && ones <= 4 ? ones : 0;
}

size_t utf8Len(std::string_view text) {
  size_t count = 0;
  for (size_t position = 0; position < text.size(); position += stepAt(text, position))
    count += utf8CodeSize(text, position) != 0;
  return count;
}

bool writeCodePoint(std::string_view text, size_t &position, DestMatrix &destination, int64_t x, int64_t y) {
  const uint8_t *glyph = position < text.size() ? glyphOf(text.substr(position)) : nullptr;
  // Moved on before the glyph is checked, so a character that cannot be drawn does not hold up the
  // caller.
  position += stepAt(text, position);
  if (!glyph) return false;
  // What lies above or left of the region wraps to a large index, and is passed over with the rest.
  const uint64_t top = y - destination.regionY, left = (x >> 1) - destination.regionX / 2;
  for (size_t row = 0; row < kCellSize; ++row) {
    const std::span<Pixels> pairs = destination.regionLine(top + row);
    const auto luma = [&](size_t column) { return glyph[row] >> column & 1 ? kWhite : kBlack; };
    for (size_t pair = 0; pair < kCellSize / 2; ++pair) {
      // The loop goes on because a cell may begin left of the region: one pair too far left, pair
      // 0 has a huge index, but pair 1 wraps round to 0 and is drawn.
      if (left + pair >= pairs.size()) continue;
      pairs[left + pair].y0 = luma(2 * pair);
      pairs[left + pair].y1 = luma(2 * pair + 1);
    }
  }
  return true;
}

void writeText(DestMatrix &destination, std::string_view text) {
  const uint64_t cells = std::min<uint64_t>(utf8Len(text), destination.regionWidth / kCellSize);
  const uint64_t x = destination.regionX + destination.regionWidth / 2 - cells * kCellSize / 2;
  const bool inMargin = destination.marginBottom >= kGapBelowPicture + kCellSize;
  const uint64_t y = destination.regionY + destination.regionHeight -
                     (inMargin ? destination.marginBottom - kGapBelowPicture : kCellSize);
  // A character without a glyph adds 0 to the cell, so the next one is drawn there. The text can
  // therefore run out before the cells do.
  for (size_t cell = 0, position = 0; cell < cells && position < text.size();)
    cell += writeCodePoint(text, position, destination, x + cell * kCellSize, y);
}

} // namespace PixFmtUYVY
