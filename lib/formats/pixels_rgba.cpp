/*
 * Draws an RGBA picture over a UYVY frame, scaled or tiled and blended by its alpha. copyScaled
 * gets the placement, picks a way to sample the source, and hands a drawing function to
 * forEachVisiblePair, which calls it for the pairs that show. Tiling, nearest and whole-factor
 * scaling go through blendPair, bilinear through blendInterpolated, and both end in blend for each
 * component.
 */
#include "formats/pixels_placement.h"

namespace PixFmt {
namespace {

using Rgba = PixFmtRGBA::Pixels;

/// The sums of the components of some pixels.
struct Sums {
  uint64_t y = 0, u = 0, v = 0, alpha = 0;

  Sums &operator+=(const Rgba &pixel) {
    y += pixel.Y();
    u += pixel.U();
    v += pixel.V();
    alpha += pixel.a;
    return *this;
  }
};

/// Exact at both ends: alpha 0 keeps the old value and 255 gives the new.
void blend(uint8_t &target, uint32_t value, uint32_t alpha) {
  // Multiplying by 257 and shifting by 16 stands in for a rounded division by 255. Value 240 over
  // 16 at alpha 128 gives 32752, and from that 128. Alpha must not exceed 255, or the unsigned
  // difference wraps.
  target = (value * alpha + target * (255 - alpha) + 128) * 257 >> 16;
}

/// Each side is the sum of `count` pixels.
void blendPair(PixFmtUYVY::Pixels &target, const Sums &left, const Sums &right, uint64_t count = 1) {
  const uint32_t leftAlpha = left.alpha / count, rightAlpha = right.alpha / count;
  blend(target.y0, left.y / count, leftAlpha);
  blend(target.y1, right.y / count, rightAlpha);
  // Both pixels share one colour, so it is blended at their mean alpha: an opaque pixel beside a
  // transparent one gives 127.
  blend(target.u, (left.u + right.u) / count / 2, (leftAlpha + rightAlpha) / 2);
  blend(target.v, (left.v + right.v) / count / 2, (leftAlpha + rightAlpha) / 2);
}

Sums sumBlock(const Grid<Rgba> &grid, uint64_t top, uint64_t left, uint64_t side) {
  Sums sums;
  for (uint64_t line = top; line < top + side; ++line)
    for (uint64_t column = left; column < left + side; ++column) sums += grid.at(line, column);
  return sums;
}

/// Colour and alpha are those of the left pixel.
void blendInterpolated(PixFmtUYVY::Pixels &target, const Grid<Rgba> &grid, Between line, Between left, Between right) {
  const uint8_t alpha = grid.mix<&Rgba::a>(line, left);
  // Blending at alpha 0 would leave the target as it is, so the other four mixes can be spared.
  if (alpha == 0) return;
  blend(target.y0, grid.mix<&Rgba::Y>(line, left), alpha);
  blend(target.y1, grid.mix<&Rgba::Y>(line, right), alpha);
  blend(target.u, grid.mix<&Rgba::U>(line, left), alpha);
  blend(target.v, grid.mix<&Rgba::V>(line, left), alpha);
}

} // namespace

void copyScaled(const PixFmtRGBA::SrcMatrix &source, PixFmtUYVY::DestMatrix &destination) {
  const uint64_t width = source.width, height = source.height;
  const Placement placement = place(width, height, destination);
  // This comes after place so that the margins are set even when nothing is drawn. It also keeps
  // zero sizes away from the modulo and divisions below.
  if (placement.empty() || !source.data) return;
  const uint64_t scaledWidth = placement.across.size, scaledHeight = placement.down.size, side = placement.divisor;
  const Grid grid(source, width);
  const auto draw = [&](const auto &drawPair) { forEachVisiblePair(destination, placement, drawPair); };
  const auto drawPixels = [&](const auto &pixelAt) {
    draw([&](auto &target, uint64_t line, uint64_t pair) {
      blendPair(target, Sums() += pixelAt(line, 2 * pair), Sums() += pixelAt(line, 2 * pair + 1));
    });
  };

  // Tested before the scaling, which has no effect on a tiled picture.
  if (destination.aspect == Pattern) {
    drawPixels([&](uint64_t line, uint64_t x) { return grid.at(line % height, x % width); });
  } else if (destination.scaling == Bilinear) {
    const Interpolation down(height, scaledHeight), across(width, scaledWidth);
    draw([&](auto &target, uint64_t line, uint64_t pair) {
      blendInterpolated(target, grid, down.at(line), across.at(2 * pair), across.at(2 * pair + 1));
    });
  } else if (destination.scaling != Integer) {
    drawPixels(
        [&](uint64_t line, uint64_t x) { return grid.at(line * height / scaledHeight, x * width / scaledWidth); });
  } else if (side == 1) {
    drawPixels([&](uint64_t line, uint64_t x) { return grid.at(line, x); });
  } else {
    draw([&](auto &target, uint64_t line, uint64_t pair) {
      // With a side of 3, pair 2 averages source columns 12 to 14 for its left pixel and 15 to 17
      // for its right. The scaled size was rounded down, so blocks stay inside the source and
      // leftover columns or lines are not read.
      blendPair(target, sumBlock(grid, line * side, 2 * pair * side, side),
                sumBlock(grid, line * side, (2 * pair + 1) * side, side), side * side);
    });
  }
}

} // namespace PixFmt
