// Places a picture into a region of a UYVY frame, scaled, cropped or tiled.
//
// Nothing is written outside the region or the frame, and empty sizes do nothing. Pixels come in pairs, so an odd
// `regionX` starts one pixel earlier and the last column of an odd `regionWidth` is left alone.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace PixFmt {

enum Aspect : uint32_t {
  Stretch, ///< Fills the region; with the integer scaler it crops instead.
  Crop,    ///< Covers the region.
  Fit,     ///< Leaves margins untouched.
  Pattern  ///< Repeats the source unscaled.
};
enum Scaling : uint32_t {
  Integer, ///< Shrinks by a whole factor, averaging blocks.
  Bilinear,
  Nearest
};

/// "stretch", "crop" or "pattern"; anything else fits.
Aspect parseAspect(std::string_view word);
/// "bilinear" or "nearest"; anything else is the integer scaler.
Scaling parseScaling(std::string_view word);

/// A picture in someone else's bytes, without gaps between its lines.
template <typename Pixels>
struct Source {
  uint64_t width = 0;
  uint64_t height = 0;
  const void *data = nullptr;
};

} // namespace PixFmt

namespace PixFmtY {
struct Pixels {
  uint8_t y;
};
using SrcMatrix = PixFmt::Source<Pixels>;
} // namespace PixFmtY

namespace PixFmtYA {
struct Pixels {
  uint8_t y, a;
};
using SrcMatrix = PixFmt::Source<Pixels>;
} // namespace PixFmtYA

namespace PixFmtRGB {
struct Pixels {
  uint8_t r, g, b;
};
using SrcMatrix = PixFmt::Source<Pixels>;
} // namespace PixFmtRGB

namespace PixFmtRGBA {
struct Pixels {
  uint8_t r, g, b, a;

  /// BT.601, studio range.
  uint8_t Y() const { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; }
  uint8_t U() const { return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128; }
  uint8_t V() const { return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128; }
};
using SrcMatrix = PixFmt::Source<Pixels>;
} // namespace PixFmtRGBA

namespace PixFmtUYVY {

inline constexpr uint8_t kBlack = 16;
inline constexpr uint8_t kNoColour = 128;

/// Two pixels that share their colour.
struct Pixels {
  uint8_t u, y0, v, y1;

  bool isGrey() const { return u == kNoColour && v == kNoColour; }
  void uncolor() { u = v = kNoColour; }
  bool isBlack() const { return isGrey() && y0 == kBlack && y1 == kBlack; }
  void clear() { *this = {kNoColour, kBlack, kNoColour, kBlack}; }
};
using SrcMatrix = PixFmt::Source<Pixels>;

/// A frame in someone else's bytes, and the region of it to draw in.
struct DestMatrix {
  void *data = nullptr;
  uint64_t frameWidth = 0, frameHeight = 0;
  uint64_t regionX = 0, regionY = 0, regionWidth = 0, regionHeight = 0;
  /// The bands of the region around the picture, as `calculateScaling` leaves them.
  uint64_t marginTop = 0, marginBottom = 0, marginLeft = 0, marginRight = 0;
  PixFmt::Aspect aspect = PixFmt::Fit;
  PixFmt::Scaling scaling = PixFmt::Integer;

  /// The pairs of a line of the region that lie in the frame: none for a line outside either.
  std::span<Pixels> regionLine(uint64_t line) const;

  /// Copy the picture, which is the region less its margins, to and from a buffer of its size. The buffer's share of
  /// what lies outside the frame is passed over.
  void blitToPtr(void *buffer) const;
  void blitFromPtr(const void *buffer);
  /// These change the picture, and tell whether that made a difference.
  bool greyscale();
  bool blacken();
};

/// Sets the destination's margins, and gives the scaled picture's size, which is even, its corner relative to the
/// region's, the integer scaler's factor, and what is cut off.
void calculateScaling(uint64_t sourceWidth, uint64_t sourceHeight, DestMatrix &destination, uint64_t &scaledWidth,
                      uint64_t &scaledHeight, int16_t &offsetX, int16_t &offsetY, uint64_t &divisor, uint64_t &cropLeft,
                      uint64_t &cropRight, uint64_t &cropTop, uint64_t &cropBottom);

/// Also sets the destination's margins.
void copyScaled(const SrcMatrix &source, DestMatrix &destination);

} // namespace PixFmtUYVY

namespace PixFmt {

/// Blends the source over the frame by its alpha, and sets the destination's margins.
void copyScaled(const PixFmtRGBA::SrcMatrix &source, PixFmtUYVY::DestMatrix &destination);
/// Sources of these formats are not drawn.
inline void copyScaled(const PixFmtY::SrcMatrix &, PixFmtUYVY::DestMatrix &) {}
inline void copyScaled(const PixFmtYA::SrcMatrix &, PixFmtUYVY::DestMatrix &) {}
inline void copyScaled(const PixFmtRGB::SrcMatrix &, PixFmtUYVY::DestMatrix &) {}

} // namespace PixFmt
