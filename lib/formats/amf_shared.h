// What the AMF0 and AMF3 code have in common. Not for callers.
#pragma once

#include "base/byte_fields.h"
#include "formats/amf.h"

#include <bit>

namespace AMF {

inline constexpr const char *kErrorName = "error";
inline constexpr const char *kResultName = "returned";
inline constexpr const char *kElementName = "arrVal";
inline constexpr const char *kContainerLabel = "Harlund Container";

/// A reader for which a field that is cut short uses up the input, so that every loop over it ends.
class Input {
public:
  explicit Input(Util::Bytes bytes) : reader_(bytes) {}

  size_t position() const { return reader_.position(); }
  bool empty() const { return reader_.empty(); }
  Util::Bytes rest() const { return reader_.rest(); }

  /// As many of the bytes as there are.
  std::string_view text(uint64_t count) { return *reader_.text(std::min<uint64_t>(count, reader_.remaining())); }
  void skip(uint64_t count) { text(count); }
  /// Both give 0 when cut short.
  uint64_t integer(size_t width) { return Util::bigEndianAt(Util::asBytes(text(width)), 0, width); }
  double real() { return std::bit_cast<double>(integer(sizeof(double))); }

  /// Counts a value; false when it is nested too deeply or is one too many.
  bool admitValue(unsigned depth) { return depth <= kMaxDepth && ++values_ <= kMaxValues; }

  void giveUp() {
    ++amfErrors;
    skip(reader_.remaining());
  }

private:
  Util::ByteReader reader_;
  size_t values_ = 0;
};

} // namespace AMF
