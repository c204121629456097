// Where a scaled picture lands in its region, and what the scalers share. Not for callers.
#pragma once

#include "formats/pixels.h"

#include <algorithm>
#include <functional>

namespace PixFmt {

/// The scaled picture along one direction. At most one of margins and crops is not 0.
struct Extent {
  uint64_t size = 0;
  uint64_t marginBefore = 0, marginAfter = 0;
  uint64_t cropBefore = 0, cropAfter = 0;

  int64_t offset() const { return marginBefore - cropBefore; }
};

struct Placement {
  Extent across, down;
  uint64_t divisor = 1;

  bool empty() const { return across.size == 0 || down.size == 0; }
};

/// Also sets the destination's margins.
Placement place(uint64_t sourceWidth, uint64_t sourceHeight, PixFmtUYVY::DestMatrix &destination);

/// Calls `draw(target, line, pair)` for each pair of the scaled picture that shows in the frame.
void forEachVisiblePair(const PixFmtUYVY::DestMatrix &destination, const Placement &placement, const auto &draw) {
  const Extent &across = placement.across, &down = placement.down;
  const uint64_t firstTarget = across.marginBefore / 2, firstPair = across.cropBefore / 2;
  for (uint64_t line = down.cropBefore; line < down.size - down.cropAfter; ++line) {
    const auto targets = destination.regionLine(line + down.offset());
    if (targets.size() <= firstTarget) return;
    const uint64_t count = std::min<uint64_t>(targets.size() - firstTarget, across.size / 2 - firstPair);
    for (uint64_t i = 0; i < count; ++i) draw(targets[firstTarget + i], line, firstPair + i);
  }
}

/// The two source positions that a scaled position lies between, and the second's weight in 256ths.
struct Between {
  uint64_t first, second;
  uint32_t weight;
};

class Interpolation {
public:
  Interpolation(uint64_t sourceSize, uint64_t scaledSize)
      : step_((sourceSize << 16) / scaledSize), last_(sourceSize - 1) {}

  Between at(uint64_t position) const {
    const uint64_t fixed = position * step_;
    return {fixed >> 16, std::min((fixed >> 16) + 1, last_), static_cast<uint32_t>(fixed >> 8 & 0xFF)};
  }

private:
  uint64_t step_, last_;
};

/// A source's pixels, or pairs of them, by line and column.
template <typename Pixels>
class Grid {
public:
  Grid(const Source<Pixels> &source, uint64_t columns)
      : pixels_(static_cast<const Pixels *>(source.data)), columns_(columns) {}

  const Pixels &at(uint64_t line, uint64_t column) const { return pixels_[line * columns_ + column]; }

  /// The bilinear mix of one component, named by a pointer to a member, of four neighbours.
  template <auto component>
  uint8_t mix(Between line, Between column) const {
    const auto along = [&](uint64_t row) {
      return (256 - column.weight) * std::invoke(component, at(row, column.first)) +
             column.weight * std::invoke(component, at(row, column.second));
    };
    return ((256 - line.weight) * along(line.first) + line.weight * along(line.second) + 32768) >> 16;
  }

private:
  const Pixels *pixels_;
  uint64_t columns_;
};

} // namespace PixFmt
