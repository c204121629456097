/*
 * Works out where a scaled picture lies in its region, and gives access to that picture inside the
 * frame. place runs scaledSize for the size, then centred once per direction for margins or crops,
 * and stores the margins in the destination. The blits, greyscale and blacken read those margins
 * later to find the picture, so a placement has to come before them. Their access to the frame
 * goes through regionLine, which does the clipping.
 */
#include "formats/pixels_placement.h"

namespace PixFmt {
namespace {

using PixFmtUYVY::DestMatrix;

struct Size {
  uint64_t width = 0, height = 0, divisor = 1;
};

Size scaledSize(uint64_t width, uint64_t height, const DestMatrix &to) {
  const uint64_t roomAcross = to.regionWidth, roomDown = to.regionHeight;
  // An empty source or region gives size 0, which also keeps the divisions below from dividing by
  // zero.
  if (!width || !height || !roomAcross || !roomDown) return {};
  if (to.aspect == Pattern || (to.aspect == Stretch && to.scaling != Integer)) return {roomAcross, roomDown};
  const bool covers = to.aspect == Stretch || to.aspect == Crop;
  if (to.scaling == Integer) {
    // Covering takes the largest divisor that still fills the region, fitting the smallest that
    // stays inside it, and neither enlarges. For 1920x1080 in 640x480, covering gives min(3, 2) =
    // 2 and 960x540; fitting gives max(1920 / 641, 1080 / 481) + 1 = 3 and 640x360.
    const uint64_t divisor = covers ? std::max<uint64_t>(std::min(width / roomAcross, height / roomDown), 1)
                                    : std::max(width / (roomAcross + 1), height / (roomDown + 1)) + 1;
    return {width / divisor, height / divisor, divisor};
  }
  const float ratio = static_cast<float>(width) / height;
  const bool wider = ratio > static_cast<float>(roomAcross) / roomDown;
  // A wider source that covers, or a narrower one that fits, takes the full height. Cropping
  // 1920x1080 to 640x480 gives 853x480, which centred then makes 852 wide.
  if (wider == covers) return {static_cast<uint64_t>(roomDown * ratio), roomDown};
  return {roomAcross, static_cast<uint64_t>(roomAcross / ratio)};
}

uint64_t even(uint64_t number) { return number & ~uint64_t{1}; }

/// A crop starts at an even position, which keeps pairs and interlaced fields together.
Extent centred(uint64_t size, uint64_t room, bool evenMargin) {
  Extent extent{even(size)};
  if (extent.size > room) {
    // An excess of 6 gives 3, rounded down to 2, and the other 4 are cut at the far end.
    extent.cropBefore = even((extent.size - room + 1) / 2);
    extent.cropAfter = extent.size - room - extent.cropBefore;
  } else {
    const uint64_t spare = room - extent.size;
    // Across, the margin has to be even because the scalers halve it to find the first pair: 6
    // spare columns become 2 and 4, while 6 spare lines become 3 and 3.
    extent.marginBefore = evenMargin ? even(spare / 2) : spare / 2;
    extent.marginAfter = spare - extent.marginBefore;
  }
  return extent;
}

} // namespace

Aspect parseAspect(std::string_view word) {
  return word == "stretch" ? Stretch : word == "crop" ? Crop : word == "pattern" ? Pattern : Fit;
}

Scaling parseScaling(std::string_view word) {
  return word == "bilinear" ? Bilinear : word == "nearest" ? Nearest : Integer;
}

Placement place(uint64_t sourceWidth, uint64_t sourceHeight, DestMatrix &destination) {
  const Size size = scaledSize(sourceWidth, sourceHeight, destination);
  const Placement placement{centred(size.width, destination.regionWidth, true),
                            centred(size.height, destination.regionHeight, false), size.divisor};
  // The margins are set even for an empty picture, and then take up the whole region, so later
  // calls find nothing to change.
  destination.marginLeft = placement.across.marginBefore;
  destination.marginRight = placement.across.marginAfter;
  destination.marginTop = placement.down.marginBefore;
  destination.marginBottom = placement.down.marginAfter;
  return placement;
}

} // namespace PixFmt

namespace PixFmtUYVY {
namespace {

// Stops at 0, so margins larger than the region leave an empty picture instead of wrapping to a
// huge size.
uint64_t minus(uint64_t from, uint64_t amount) { return from - std::min(from, amount); }

/// Calls `visit(pairs, line)` for each line of the picture, with what the frame holds of `count` pairs from `first` on.
void forEachPictureLine(const DestMatrix &frame, uint64_t first, uint64_t count, const auto &visit) {
  for (uint64_t line = frame.marginTop; line < minus(frame.regionHeight, frame.marginBottom); ++line) {
    const std::span<Pixels> pairs = frame.regionLine(line);
    // Lines start at the same column, so once one has nothing to show, those below it have nothing
    // either.
    if (pairs.size() <= first) return;
    visit(pairs.subspan(first, std::min<uint64_t>(count, pairs.size() - first)), line - frame.marginTop);
  }
}

/// Calls `copy(pairs, index)` with the index at which a packed buffer holds those pairs.
void blit(const DestMatrix &frame, const auto &copy) {
  const uint64_t count = minus(minus(frame.regionWidth, frame.marginLeft), frame.marginRight) / 2;
  forEachPictureLine(frame, (frame.regionX % 2 + frame.marginLeft) / 2, count,
                     [&](std::span<Pixels> pairs, uint64_t line) { copy(pairs, line * count); });
}

template <bool (Pixels::*isDone)() const, void (Pixels::*change)()>
bool changePicture(const DestMatrix &frame) {
  const uint64_t first = frame.marginLeft / 2, end = minus(frame.regionWidth / 2, frame.marginRight / 2);
  bool changed = false;
  forEachPictureLine(frame, first, minus(end, first), [&](std::span<Pixels> pairs, uint64_t) {
    for (Pixels &pair : pairs) {
      // Tested before the change, since afterwards each pair would pass.
      changed |= !(pair.*isDone)();
      (pair.*change)();
    }
  });
  return changed;
}

} // namespace

std::span<Pixels> DestMatrix::regionLine(uint64_t line) const {
  const uint64_t stride = frameWidth / 2, first = regionX / 2;
  // Callers may pass any index, even one that wrapped below 0, because it is checked before it
  // enters the address. A region at 1900 that is 100 wide, in a frame of 1920, gets 960 - 950 = 10
  // pairs.
  if (!data || first >= stride || line >= std::min(regionHeight, minus(frameHeight, regionY))) return {};
  return {static_cast<Pixels *>(data) + (regionY + line) * stride + first, std::min(regionWidth / 2, stride - first)};
}

void DestMatrix::blitToPtr(void *buffer) const {
  blit(*this, [&](std::span<Pixels> pairs, uint64_t index) {
    std::ranges::copy(pairs, static_cast<Pixels *>(buffer) + index);
  });
}

void DestMatrix::blitFromPtr(const void *buffer) {
  blit(*this, [&](std::span<Pixels> pairs, uint64_t index) {
    std::copy_n(static_cast<const Pixels *>(buffer) + index, pairs.size(), pairs.begin());
  });
}

bool DestMatrix::greyscale() { return changePicture<&Pixels::isGrey, &Pixels::uncolor>(*this); }

bool DestMatrix::blacken() { return changePicture<&Pixels::isBlack, &Pixels::clear>(*this); }

void calculateScaling(uint64_t sourceWidth, uint64_t sourceHeight, DestMatrix &destination, uint64_t &scaledWidth,
                      uint64_t &scaledHeight, int16_t &offsetX, int16_t &offsetY, uint64_t &divisor, uint64_t &cropLeft,
                      uint64_t &cropRight, uint64_t &cropTop, uint64_t &cropBottom) {
  const PixFmt::Placement placement = PixFmt::place(sourceWidth, sourceHeight, destination);
  scaledWidth = placement.across.size;
  scaledHeight = placement.down.size;
  // Negative for a crop: 852 columns in a region of 640 give -106.
  offsetX = static_cast<int16_t>(placement.across.offset());
  offsetY = static_cast<int16_t>(placement.down.offset());
  divisor = placement.divisor;
  cropLeft = placement.across.cropBefore;
  cropRight = placement.across.cropAfter;
  cropTop = placement.down.cropBefore;
  cropBottom = placement.down.cropAfter;
}

} // namespace PixFmtUYVY
