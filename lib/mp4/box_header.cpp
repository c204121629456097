/*
 * Decodes box headers, makes their types printable and finds the first broken box in a run of
 * siblings. damagedChild calls BoxHeader::parse at the start of each child and steps on by the
 * size found there.
 */
#include "mp4/box_header.h"

#include "base/byte_reader.h"

#include <algorithm>

namespace MP4 {

std::optional<BoxHeader> BoxHeader::parse(std::string_view bytes) {
  Util::ByteReader reader(bytes);
  BoxHeader header;
  header.boxSize = reader.u32();
  header.type = reader.text(4).value_or("");
  // The 64-bit size comes after the type, so it can be read only now; the header then measures 16
  // bytes instead of 8.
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

namespace {

/// The least size of a box of `type`, whose first bytes are `box`, for its own fields.
uint64_t leastSizeOf(std::string_view type, std::string_view box) {
  // Version 1 times are of 64 bits.
  const bool wide = box.size() > BoxHeader::kShort && box[BoxHeader::kShort] == 1;
  // Version 1 widens two times and a duration by 4 bytes each: 92 + 12 = 104, and 32 + 12 = 44.
  if (type == "tkhd") return wide ? 104 : 92;
  if (type == "mdhd") return wide ? 44 : 32;
  return 0;
}

} // namespace

std::string damagedChild(std::string_view children, std::string_view parent) {
  for (size_t at = 0; at < children.size();) {
    const std::optional<BoxHeader> header = BoxHeader::parse(children.substr(at));
    if (!header) break;
    const std::string box = "its '" + printableType(header->type) + "' box";
    // Past this check the size is at least 8, so the walk moves on in every round.
    if (header->boxSize < header->headerSize) return box + " is shorter than its own header";
    // Compared with the bytes left, since adding a huge 64-bit size to `at` could wrap.
    if (header->boxSize > children.size() - at) {
      return box + " runs past the end of its '" + printableType(parent) + "' box";
    }
    if (header->boxSize < leastSizeOf(header->type, children.substr(at))) return box + " is too short for its fields";
    at += header->boxSize;
  }
  return "";
}

} // namespace MP4
