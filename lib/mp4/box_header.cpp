#include "mp4/box_header.h"

#include "base/byte_reader.h"

#include <algorithm>

namespace MP4 {

std::optional<BoxHeader> BoxHeader::parse(std::string_view bytes) {
  Util::ByteReader reader(bytes);
  BoxHeader header;
  header.boxSize = reader.u32();
  header.type = reader.text(4).value_or("");
  if (header.boxSize == 1) header.boxSize = reader.u64();
  header.headerSize = reader.position();
  return reader.ok() ? std::optional(header) : std::nullopt;
}

std::string printableType(std::string_view type) {
  std::string text(type);
  std::ranges::replace_if(
      text, [](char c) { return c < ' ' || c > '~'; }, '?');
  return text;
}

} // namespace MP4
