/*
 * Copies a UYVY picture into a UYVY frame, scaled or tiled, replacing what was there. The source
 * is treated as a grid of pairs, so the shared colour never has to be split. copyScaled gets the
 * placement, picks a function that yields the pair for a scaled position, and has
 * forEachVisiblePair store the results that show.
 */
#include "formats/pixels_placement.h"

namespace PixFmtUYVY {
namespace {

using Grid = PixFmt::Grid<Pixels>;

/// Averages a block of `side` by `side` pairs. The left half of its pixels gives the first luma.
Pixels averageBlock(const Grid &grid, uint64_t top, uint64_t left, uint64_t side) {
  uint64_t u = 0, v = 0, luma[2] = {};
  for (uint64_t line = top; line < top + side; ++line) {
    for (uint64_t column = 0; column < side; ++column) {
      const Pixels &pair = grid.at(line, left + column);
      u += pair.u;
      v += pair.v;
      // A line of the block has 2 * side pixels, and the first `side` of them go to the first
      // luma. With a side of 3, the middle pair holds pixels 2 and 3 and gives one to each half.
      luma[2 * column >= side] += pair.y0;
      luma[2 * column + 1 >= side] += pair.y1;
    }
  }
  // Each luma half holds side * side pixels, as many as there are pairs, so one divisor serves all
  // four sums.
  const auto mean = [&](uint64_t sum) { return static_cast<uint8_t>(sum / (side * side)); };
  return {mean(u), mean(luma[0]), mean(v), mean(luma[1])};
}

Pixels interpolate(const Grid &grid, PixFmt::Between line, PixFmt::Between column) {
  return {grid.mix<&Pixels::u>(line, column), grid.mix<&Pixels::y0>(line, column), grid.mix<&Pixels::v>(line, column),
          grid.mix<&Pixels::y1>(line, column)};
}

} // namespace

void copyScaled(const SrcMatrix &source, DestMatrix &destination) {
  const PixFmt::Placement placement = PixFmt::place(source.width, source.height, destination);
  const uint64_t pairs = source.width / 2, lines = source.height;
  // A source one pixel wide can still be given a size by stretching, yet it has no pair, and the
  // modulo and divisions below need at least one.
  if (placement.empty() || pairs == 0 || !source.data) return;
  const uint64_t scaledPairs = placement.across.size / 2, scaledLines = placement.down.size, side = placement.divisor;
  const Grid grid(source, pairs);
  const auto fill = [&](const auto &pairAt) {
    forEachVisiblePair(destination, placement,
                       [&](Pixels &target, uint64_t line, uint64_t pair) { target = pairAt(line, pair); });
  };

  if (destination.aspect == PixFmt::Pattern) {
    fill([&](uint64_t line, uint64_t pair) { return grid.at(line % lines, pair % pairs); });
  } else if (destination.scaling == PixFmt::Bilinear) {
    const PixFmt::Interpolation down(lines, scaledLines), across(pairs, scaledPairs);
    fill([&](uint64_t line, uint64_t pair) { return interpolate(grid, down.at(line), across.at(pair)); });
  } else if (destination.scaling != PixFmt::Integer) {
    // Rounds down, so the last position stays inside the source: 4 pairs scaled to 6 take pair 5
    // from 20 / 6 = 3.
    fill([&](uint64_t line, uint64_t pair) { return grid.at(line * lines / scaledLines, pair * pairs / scaledPairs); });
  } else if (side == 1) {
    // Averaging blocks of one pair would give the same result, so this only saves work.
    fill([&](uint64_t line, uint64_t pair) { return grid.at(line, pair); });
  } else {
    fill([&](uint64_t line, uint64_t pair) { return averageBlock(grid, line * side, pair * side, side); });
  }
}

} // namespace PixFmtUYVY
