// The vendor string and "NAME=value" comments that Vorbis, Theora and FLAC store in the same form.
#pragma once

#include "base/byte_fields.h"

#include <string>
#include <vector>

namespace Codec {

/// A view that starts at the vendor's length. What is cut short reads as 0 or empty.
class CommentList {
public:
  explicit CommentList(Util::Bytes bytes) : bytes_(bytes) {}

  uint32_t vendorSize() const { return Util::littleEndianAt(bytes_, 0, 4); }
  std::string vendor() const { return std::string(Util::textAt(bytes_, 4, vendorSize())); }
  uint32_t storedCount() const { return Util::littleEndianAt(bytes_, uint64_t{4} + vendorSize(), 4); }

  /// The comments that are there in full, whatever the stored count, but no more than `limit`.
  std::vector<std::string_view> comments(size_t limit = SIZE_MAX) const {
    std::vector<std::string_view> found;
    Util::ByteReader reader(Util::bytesFrom(bytes_, uint64_t{8} + vendorSize()));
    while (found.size() < limit) {
      const auto text = reader.text(reader.littleEndian(4).value_or(0));
      if (!reader.ok()) break;
      found.push_back(*text);
    }
    return found;
  }

  std::string comment(uint32_t index) const {
    const auto found = comments(size_t{index} + 1);
    return index < found.size() ? std::string(found.back()) : std::string();
  }

private:
  Util::Bytes bytes_;
};

} // namespace Codec
