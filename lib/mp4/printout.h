// Builds the diagnostic text of a box: a title line, then lines that are indented below it.
#pragma once

#include "mp4/box_kinds.h"

#include <concepts>

namespace MP4 {

/// Lower-case hexadecimal, padded with zeros to `digits`.
std::string hexNumber(uint64_t value, int digits = 1);

/// Two lower-case digits a byte, each pair followed by `after`.
std::string hexBytes(std::string_view bytes, std::string_view after = {});

class Printout {
public:
  explicit Printout(uint32_t indent) : indent_(indent) {}

  /// Opens with the title and the size of the box.
  Printout(const Box &box, uint32_t indent, std::string_view title);

  /// The same, followed by the version and flags.
  static Printout ofFullBox(const fullBox &box, uint32_t indent, std::string_view title);

  /// Texts, integers (bytes and flags too, in decimal) and doubles, one after the other.
  template <class... Pieces>
  static std::string join(const Pieces &...pieces) {
    std::string text;
    ((text += toText(pieces)), ...);
    return text;
  }

  /// One line, `level` spaces deeper than the title.
  template <class... Pieces>
  Printout &lineAt(uint32_t level, const Pieces &...pieces) {
    text_.append(size_t{indent_} + level, ' ');
    return add(join(pieces..., "\n"));
  }

  /// Sets the level of the lines and fields that follow, which is 1 at first.
  Printout &atLevel(uint32_t level) {
    level_ = level;
    return *this;
  }

  template <class... Pieces>
  Printout &line(const Pieces &...pieces) {
    return lineAt(level_, pieces...);
  }

  template <class... Pieces>
  Printout &field(std::string_view label, const Pieces &...pieces) {
    return line(label, ": ", pieces...);
  }

  /// The printouts of nested boxes, `level` spaces deeper than the title.
  Printout &boxes(const std::vector<Box> &nested, uint32_t level = 1);

  /// Text that is already laid out.
  Printout &add(std::string_view text);

  /// Hands over the text.
  std::string str() { return std::move(text_); }

private:
  static std::string_view toText(std::string_view text) { return text; }
  static std::string toText(double value);
  static std::string toText(std::integral auto value) { return std::to_string(+value); }

  uint32_t indent_;
  uint32_t level_ = 1;
  std::string text_;
};

/// What `item` gives for 0 to `count` - 1, separated by commas.
template <class Item>
std::string commaList(size_t count, Item item) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) text += Printout::join(i ? ", " : "", item(i));
  return text;
}

} // namespace MP4
