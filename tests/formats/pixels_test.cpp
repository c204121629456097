/*
 * Draws small pictures into memory and compares the result with bytes worked out by hand. Frame
 * owns the target buffer, filled with a marker value so that stray writes show, and expectDrawings
 * sends hex sources through copyScaled into it. The placement numbers are tested apart from the
 * drawing, random sizes then look for writes outside the region, and captions are read back as
 * text pictures. Throughout, four bytes U, Y, V, Y hold two pixels, which is why positions and
 * margins go in pairs.
 */
#include "base/byte_reader.h"
#include "formats/pixels_text.h"
#include "support/files.h"

#include <gtest/gtest.h>

using namespace PixFmt;
using namespace PixFmtUYVY;
using namespace Testing;

namespace {

// Differs from the 80 and 10 (hex) that blackening writes, so a byte with this value was most
// likely never written.
constexpr char kUntouched = 0x55;

/// A frame whose region is all of it.
struct Frame : DestMatrix {
  // Two pixels share four bytes, so an odd last column has no storage: a width of 641 gives 320
  // pairs, or 1280 bytes a line.
  Frame(uint64_t width, uint64_t height, Aspect how = Stretch, Scaling scaler = Nearest)
      : bytes(width / 2 * 4 * height, kUntouched) {
    // Points into this object's own vector. Resizing the vector or copying the frame would leave
    // the pointer aimed at the wrong buffer.
    data = bytes.data();
    frameWidth = regionWidth = width;
    frameHeight = regionHeight = height;
    aspect = how;
    scaling = scaler;
  }

  std::string hex() const { return toHex({bytes.data(), bytes.size()}); }

  /// A character for each pixel's luma: white, black or untouched.
  std::vector<std::string> picture() const {
    std::vector<std::string> lines(frameHeight);
    for (size_t i = 1; i < bytes.size(); i += 2)
      lines[i / 2 / (frameWidth & ~1)] += bytes[i] == '\xF0' ? '#' : bytes[i] == kBlack ? '.' : ' ';
    return lines;
  }

  std::vector<char> bytes;
};

struct Drawing {
  const char *aspect, *scaling;
  uint64_t sourceWidth, sourceHeight;
  std::string source;
  uint64_t width, height;
  std::string expected;
};

template <typename Matrix>
void expectDrawings(std::initializer_list<Drawing> cases) {
  for (const Drawing &each : cases) {
    const std::string source = fromHex(each.source);
    Frame frame(each.width, each.height, parseAspect(each.aspect), parseScaling(each.scaling));
    copyScaled(Matrix{each.sourceWidth, each.sourceHeight, source.data()}, frame);
    // The expected text goes through bytes and back, which drops the spaces that group it into
    // pairs and lines.
    EXPECT_EQ(frame.hex(), toHex(fromHex(each.expected))) << each.aspect << ' ' << each.scaling << ' ' << each.source;
  }
}

} // namespace

// In the first case 1920 by 1080 is divided by 3 to fit 640 by 480, giving 640 by 360 and 60 spare
// lines above and below. Horizontal splits stay on whole pairs: 106 - 100 leaves 6 columns, shared
// out as 2 and 4, not 3 and 3. Crops follow the same rule, so of 642 columns both surplus ones go
// on the right.
TEST(Pixels, PlacesThePictureInItsRegion) {
  using Numbers = std::vector<int64_t>;
  // Source and region; then size, offset, divisor, crops (left, right, top, bottom) and margins in the same order.
  const std::tuple<Aspect, Scaling, Numbers, Numbers> cases[] = {
      {Fit, Integer, {1920, 1080, 640, 480}, {640, 360, 0, 60, 3, 0, 0, 0, 0, 0, 0, 60, 60}},
      {Fit, Integer, {100, 50, 106, 56}, {100, 50, 2, 3, 1, 0, 0, 0, 0, 2, 4, 3, 3}},
      {Fit, Integer, {1922, 10, 640, 480}, {640, 2, 0, 239, 3, 0, 0, 0, 0, 0, 0, 239, 239}},
      {Fit, Bilinear, {100, 200, 640, 480}, {240, 480, 200, 0, 1, 0, 0, 0, 0, 200, 200, 0, 0}},
      {Crop, Integer, {1920, 1080, 640, 480}, {960, 540, -160, -30, 2, 160, 160, 30, 30, 0, 0, 0, 0}},
      {Crop, Integer, {960, 540, 640, 478}, {960, 540, -160, -30, 1, 160, 160, 30, 32, 0, 0, 0, 0}},
      {Crop, Integer, {642, 480, 640, 480}, {642, 480, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0}},
      {Crop, Nearest, {200, 100, 640, 480}, {960, 480, -160, 0, 1, 160, 160, 0, 0, 0, 0, 0, 0}},
      {Stretch, Integer, {646, 480, 640, 480}, {646, 480, -2, 0, 1, 2, 4, 0, 0, 0, 0, 0, 0}},
      {Stretch, Nearest, {10, 10, 641, 481}, {640, 480, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1}}};
  for (const auto &[aspect, scaling, sizes, expected] : cases) {
    Frame frame(sizes[2], sizes[3], aspect, scaling);
    // Width and height go in as the size of the region and come out as the size of the scaled
    // picture.
    uint64_t width = sizes[2], height = sizes[3], divisor = 1, left = 0, right = 0, top = 0, bottom = 0;
    int16_t x = 0, y = 0;
    calculateScaling(sizes[0], sizes[1], frame, width, height, x, y, divisor, left, right, top, bottom);
    // Negative offsets wrap when cast here and become negative again in Numbers, so -160 compares
    // as -160.
    const uint64_t results[] = {
        width,  height,           uint64_t(x),       uint64_t(y),     divisor,           left, right, top,
        bottom, frame.marginLeft, frame.marginRight, frame.marginTop, frame.marginBottom};
    EXPECT_EQ(Numbers(std::begin(results), std::end(results)), expected);
  }
}

TEST(Pixels, ScalesUyvy) {
  // Each group is one pair. In 00102030, U is 00, the lumas are 10 and 30, and V is 20.
  const std::string square = "00102030 40506070  8090A0B0 C0D0E0F0", thirds = "01020304 05060708 090A0B0C";
  // Bilinear doubling puts 20304050 halfway between the two pairs and repeats the last one at the
  // edge. Halving the 4 by 4 picture averages 2 by 2 blocks: the left luma is (10 + 30 + 90 + B0)
  // / 4 = 60 in hex, and U is (00 + 40 + 80 + C0) / 4 = 60.
  expectDrawings<PixFmtUYVY::SrcMatrix>(
      {{"stretch", "nearest", 4, 2, square, 6, 2, "00102030 00102030 40506070  8090A0B0 8090A0B0 C0D0E0F0"},
       {"stretch", "bilinear", 4, 1, square, 8, 2,
        "00102030 20304050 40506070 40506070  00102030 20304050 40506070 40506070"},
       {"stretch", "bilinear", 4, 2, square, 2, 4, "00102030 40506070 8090A0B0 8090A0B0"},
       {"pattern", "bilinear", 4, 1, square, 6, 2, "00102030 40506070 00102030  00102030 40506070 00102030"},
       {"fit", "", 2, 2, square, 2, 4, "55555555 00102030 40506070 55555555"},
       {"crop", "", 2, 6, square + "0000000000000000", 2, 2, "8090A0B0 C0D0E0F0"},
       {"fit", "", 4, 4, square + square, 2, 2, "606080A0 606080A0"},
       // The middle pair of an odd block feeds both lumas: (2 + 4 + 6) / 3 and (8 + 10 + 12) / 3.
       {"fit", "", 6, 6, thirds + thirds + thirds + thirds + thirds + thirds, 2, 2, "0504070A 0504070A"}});
}

TEST(Pixels, BlendsRgba) {
  // Red is Y 52, U 5A, V F0; blue 29, F0, 6E; white EB, 80, 80.
  const std::string red = "FF0000FF", blue = "0000FFFF", veil = "FFFFFF80", clear = "FFFFFF00";
  // Repeated four times, this makes a left half of solid red and a right half that mixes blue with
  // full transparency.
  const std::string line = red + red + blue + clear;
  // In the first case red beside blue shares the mean chroma, (5A + F0) / 2 = A5. The line below
  // lays half-transparent white over 55: its luma becomes 85 + (235 - 85) * 128 / 255 = 160, or
  // A0. The clear neighbour keeps its 55 but halves the alpha for the shared chroma to 64, so 85 +
  // (128 - 85) * 64 / 255 gives 96, or 60.
  expectDrawings<PixFmtRGBA::SrcMatrix>(
      {{"fit", "", 2, 2, red + blue + veil + clear, 2, 2, "A552AF29 60A06055"},
       {"pattern", "", 3, 1, red + red + blue, 4, 2, "5A52F052 A529AF52  5A52F052 A529AF52"},
       {"stretch", "nearest", 2, 1, red + blue, 4, 2, "5A52F052 F0296E29  5A52F052 F0296E29"},
       {"stretch", "bilinear", 2, 1, red + blue, 4, 2, "5A52F03E F0296E29  5A52F03E F0296E29"},
       {"stretch", "bilinear", 2, 2, veil + red + clear + red, 2, 2, "6BA06B53 55555555"},
       // The right block has Y 138 and alpha 127; U 137 and V 179 go in at alpha 191.
       {"fit", "", 4, 4, line + line + line + line, 2, 2, "7C529B6F 7C529B6F"}});
}

TEST(Pixels, WritesNothingOutsideRegionOrFrame) {
  const std::string noise = randomBytes(60000);
  Util::ByteReader dice(noise);
  const auto roll = [&](unsigned sides) { return static_cast<uint64_t>(dice.u8() % sides); };
  // One round uses 12 bytes of noise, so 16 are always enough to finish it.
  while (dice.remaining() >= 16) {
    const uint64_t frameWidth = roll(24), sourceWidth = roll(30), sourceHeight = roll(30);
    Frame frame(frameWidth, roll(20));
    frame.aspect = Aspect(roll(4));
    frame.scaling = Scaling(roll(3));
    for (uint64_t *field : {&frame.regionX, &frame.regionY}) *field = roll(10);
    for (uint64_t *field : {&frame.regionWidth, &frame.regionHeight}) *field = roll(20);

    // Neither filling equals the marker value, and the RGBA one is opaque, so whatever is drawn in
    // the wrong place can be seen.
    const std::vector<char> uyvy(sourceWidth / 2 * 4 * sourceHeight, 1), rgba(sourceWidth * 4 * sourceHeight, -1);
    copyScaled(PixFmtUYVY::SrcMatrix{sourceWidth, sourceHeight, uyvy.data()}, frame);
    copyScaled(PixFmtRGBA::SrcMatrix{sourceWidth, sourceHeight, rgba.data()}, frame);
    // These two checks must pass before the sizes below are computed: the subtraction is unsigned,
    // and margins larger than the region would wrap to a huge allocation.
    ASSERT_LE(frame.marginLeft + frame.marginRight, frame.regionWidth);
    ASSERT_LE(frame.marginTop + frame.marginBottom, frame.regionHeight);
    std::vector<Pixels> saved((frame.regionWidth - frame.marginLeft - frame.marginRight) / 2 *
                              (frame.regionHeight - frame.marginTop - frame.marginBottom));
    frame.blitToPtr(saved.data());
    frame.blitFromPtr(saved.data());
    frame.blacken();
    writeText(frame, "WWW");
    size_t position = 0;
    // Runs from -10 to 29, so the character may lie partly or wholly beyond either edge.
    const int64_t x = roll(40) - 10;
    writeCodePoint("W", position, frame, x, roll(40) - 10);

    for (size_t i = 0; i < frame.bytes.size(); ++i) {
      const uint64_t line = i / 4 / (frameWidth / 2), pair = i / 4 % (frameWidth / 2);
      if (line - frame.regionY >= frame.regionHeight || pair - frame.regionX / 2 >= frame.regionWidth / 2) {
        ASSERT_EQ(frame.bytes[i], kUntouched) << "at roll " << dice.position();
      }
    }
  }
}

TEST(Pixels, PictureOperationsLeaveTheMarginsAlone) {
  Frame frame(6, 3);
  frame.regionX = frame.marginLeft = 2;
  frame.regionWidth = 4;
  frame.marginTop = 1;
  const auto withPicture = [](const std::string &first, const std::string &second) {
    return std::string(40, '5') + first + std::string(16, '5') + second;
  };
  frame.blitFromPtr("\1\2\3\4\5\6\7\10");
  EXPECT_EQ(frame.hex(), withPicture("01020304", "05060708"));
  // The result tells whether a byte changed, so a second call on the same picture gives false.
  // Blackening below works alike.
  EXPECT_TRUE(frame.greyscale());
  EXPECT_FALSE(frame.greyscale());
  std::string saved(8, '\0');
  frame.blitToPtr(saved.data());
  EXPECT_EQ(toHex(saved), "8002800480068008");
  EXPECT_TRUE(frame.blacken());
  EXPECT_FALSE(frame.blacken());
  EXPECT_EQ(frame.hex(), withPicture("80108010", "80108010"));
}

TEST(Captions, AreCentredAndLegible) {
  Frame frame(28, 9);
  // The lone continuation byte 80 draws nothing, and the two bytes of the accented letter make one
  // cell. Three cells of 8 columns leave 4 of the 28, two on each side.
  writeText(frame, "F\x80\xC3\xA9g");
  EXPECT_EQ(frame.picture(), (std::vector<std::string>{
                                 "                            ",
                                 "  #######.....##..........  ",
                                 "  .##...#....##...........  ",
                                 "  .##.#....#####...###.##.  ",
                                 "  .####...##...##.##..##..  ",
                                 "  .##.#...#######.##..##..  ",
                                 "  .##.....##.......#####..  ",
                                 "  ####.....#####......##..  ",
                                 "  ................#####...  ",
                             }));
  // Captions touch luma only; the even bytes are chroma.
  for (size_t i = 0; i < frame.bytes.size(); i += 2) ASSERT_EQ(frame.bytes[i], kUntouched);
}

TEST(Captions, FindTheirPlace) {
  // The text, the bottom margin; the first line, the first column and the number of cells.
  const std::tuple<const char *, uint64_t, size_t, size_t, size_t> cases[] = {
      {"ab", 11, 22, 12, 2},       {"ab", 14, 20, 12, 2},   {"abcdefgh", 0, 22, 0, 5},
      {"e\xCC\x81", 0, 22, 12, 1}, {"a\xC3", 0, 22, 12, 1}, {"\xE2\x82\xAC\x7F\ta", 0, 22, 4, 1}};
  // The column follows from the number of code points, the cells from what is drawn. The last text
  // has four code points, so it starts at (40 - 32) / 2 = 4, but fills a single cell. Of eight
  // letters, only the five that fit in 40 columns appear.
  for (const auto &[text, margin, line, column, cells] : cases) {
    Frame frame(40, 30);
    frame.marginBottom = margin;
    writeText(frame, text);
    const auto lines = frame.picture();
    // An empty line above proves that this is the first line of the caption, not one from its
    // middle.
    EXPECT_EQ(lines[line - 1], std::string(40, ' ')) << text;
    EXPECT_EQ(lines[line].find_first_not_of(' '), column) << text;
    EXPECT_EQ(lines[line].find_last_not_of(' '), column + 8 * cells - 1) << text;
  }
}
