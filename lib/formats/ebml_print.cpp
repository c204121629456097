/*
 * Renders an element and its children as indented text. Element::print appends to one shared
 * string and calls itself for each child of a master, two spaces deeper, while a block goes to
 * Block::toPrettyString instead. The other elements get their text from describe, which adds the
 * value through valueText unless the binary data is too long for the chosen detail.
 */
#include "base/encode.h"
#include "base/strings.h"
#include "base/timing.h"
#include "formats/ebml.h"

#include <cinttypes>
#include <sstream>

namespace EBML {
namespace {

constexpr size_t kBytesPerLine = 32;
constexpr size_t kLongestBinaryShown = 256;
constexpr uint8_t kSizesDetail = 4, kFramesDetail = 6, kRawDetail = 10;
// Indexed by getLacing(), so the order must follow the lacing codes.
constexpr const char *kLacings[] = {"", " [Lacing: Xiph]", " [Lacing: Fixed]", " [Lacing: EMBL]"};

std::string newLine(size_t indent) { return '\n' + std::string(indent, ' '); }

// Each line brings its own line break in front, so empty input adds nothing at all, and 70 bytes
// give lines of 32, 32 and 6.
std::string hexLines(Util::Bytes bytes, size_t indent) {
  std::string text;
  for (size_t pos = 0; pos < bytes.size(); pos += kBytesPerLine)
    text += newLine(indent) + Encodings::Hex::encode(Util::asText(bytes).substr(pos, kBytesPerLine));
  return text;
}

/// What follows the "=".
std::string valueText(const Element &element, Util::Bytes payload, size_t indent) {
  std::ostringstream text;
  text << ' ';
  switch (element.getType()) {
  case Type::UInt: text << element.getValUInt(); break;
  case Type::Int: text << element.getValInt(); break;
  case Type::Float: text << element.getValFloat(); break;
  case Type::Date: text << Util::getUTCStringMillis(element.getValDate()); break;
  case Type::Binary:
    // The payload of this element is itself an ID, so it is shown as one instead of as hex.
    if (element.getID() == Id::SeekID) return ' ' + Element::getIDString(element.getValUInt());
    if (payload.size() > kBytesPerLine) return hexLines(payload, indent + 2);
    text << Encodings::Hex::encode(Util::asText(payload));
    break;
  default: text << element.getValString();
  }
  return text.str();
}

std::string describe(const Element &element, Util::Bytes payload, size_t indent, uint8_t detail) {
  const std::string name = Element::getIDString(element.getID());
  const uint64_t size = element.getPayloadLen(), outer = element.getOuterLen();
  const Type::Code type = element.getType();
  if (type == Type::Master || type == Type::Unknown) {
    const std::string extent = size == kUnknownSize ? "infinite" : std::to_string(size) + 'b';
    return Util::formatString("Element [%s] (%" PRIu64 "b, %s payload)", name.c_str(), outer, extent.c_str()) +
           (type == Type::Unknown ? newLine(indent + 2) + "{Payload type not implemented}" : "");
  }
  // Below detail 4 a binary value of 33 bytes is merely counted; from 4 on, up to 256 bytes are
  // shown. A SeekID is exempt because it prints as a short name.
  if (type == Type::Binary && element.getID() != Id::SeekID &&
      size > (detail < kSizesDetail ? kBytesPerLine : kLongestBinaryShown))
    return Util::formatString("Element (%" PRIu64 ") [%s] = %" PRIu64 " bytes of binary data", outer, name.c_str(),
                              size);
  return Util::formatString("Element (%" PRIu64 "/%" PRIu64 ") [%s] =", size, outer, name.c_str()) +
         valueText(element, payload, indent);
}

} // namespace

void Element::print(std::string &out, size_t indent, uint8_t detail, unsigned depth) const {
  if (getType() == Type::Block) {
    // The block's indent is a single byte. Without the cap, an indent of 256 would wrap to 0.
    out += Block(data).toPrettyString(std::min<size_t>(indent, UINT8_MAX), detail);
    return;
  }
  out.append(indent, ' ') += describe(*this, payload(), indent, detail) + '\n';
  if (getType() != Type::Master || minimalMode) return;
  for (Util::ByteReader rest(payload()); const Element child = takeChild(rest, depth);)
    child.print(out, indent + 2, detail, depth + 1);
}

std::string Element::toPrettyString(uint8_t indent, uint8_t detail) const {
  std::string out;
  print(out, indent, detail, 0);
  return out;
}

std::string Block::toPrettyString(uint8_t indent, uint8_t detail) const {
  std::string out(indent, ' ');
  out += Util::formatString("%s with %u frame(s) for track %" PRIu64 " @ %d%s%s%s%s", getIDString(getID()).c_str(),
                            getFrameCount(), getTrackNum(), getTimecode(), isKeyframe() ? " [KeyOnly]" : "",
                            isInvisible() ? " [Invisible]" : "", isDiscardable() ? " [Discardable]" : "",
                            kLacings[getLacing()]);
  if (detail >= kSizesDetail) {
    std::vector<Util::Bytes> frames = getLacing() == NoLacing ? std::vector{afterFlags()} : lacedFrames();
    // A damaged lace yields no frames. Resizing to the stated count lists them as 0 bytes each, in
    // step with the count printed above.
    frames.resize(getFrameCount());
    for (size_t i = 0; i < frames.size(); ++i) {
      out += newLine(indent + 4) + Util::formatString("Frame %zu (%zub):", i + 1, frames[i].size());
      if (detail >= kFramesDetail) out += hexLines(frames[i], indent + 6);
    }
  }
  // This starts right after the flags, so for a laced block it includes the frame count and sizes.
  if (detail >= kRawDetail) out += newLine(indent + 4) + "Raw data:" + hexLines(afterFlags(), indent + 6);
  return out + '\n';
}

} // namespace EBML
