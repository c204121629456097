// One line of UTF-8 text in a region of a UYVY frame: white 8x8 glyphs on black cells, drawn into the luma alone.
#pragma once

#include "formats/pixels.h"

namespace PixFmtUYVY {

inline constexpr size_t kCellSize = 8;
inline constexpr size_t kGlyphsPerTable = 96;

/// From U+0020 and from U+00A0 on. A glyph is its rows from the top; bit 0 of a row is its leftmost pixel.
extern const uint8_t font8x8_basic[kGlyphsPerTable][kCellSize];
extern const uint8_t font8x8_ext_latin[kGlyphsPerTable][kCellSize];

/// The length of the sequence that starts at `position`, by its first byte; 0 when none starts there.
size_t utf8CodeSize(std::string_view text, size_t position);
/// The number of sequences.
size_t utf8Len(std::string_view text);

/// Draws the character at `position` into the cell at those frame coordinates, as far as region and frame reach, and
/// moves `position` on. False for a character without a glyph.
bool writeCodePoint(std::string_view text, size_t &position, DestMatrix &destination, int64_t x, int64_t y);
/// Centred, and cut to the region's width: in the bottom margin if that has room, else over the region's last lines.
void writeText(DestMatrix &destination, std::string_view text);

} // namespace PixFmtUYVY
