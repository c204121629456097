/*
 * Reads AMF0 bytes into a tree by recursive descent: `readValue` takes a marker and passes objects
 * and arrays to `readMembers` or `readElements`, which call it back one level deeper. All of them
 * advance the same `Input`, which also counts the values against the limit for the call. A field
 * that is cut short uses up that input, and the loops stop there, keeping what was read so far.
 */
#include "formats/amf_shared.h"

namespace AMF {
namespace {

Object readValue(Input &in, std::string_view name, unsigned depth);

std::string_view readText(Input &in, size_t lengthWidth) { return in.text(in.integer(lengthWidth)); }

Object readMembers(Input &in, Object parent, unsigned depth) {
  // Only peeks at the length of the next name. It reads as 0 at the end marker and also when fewer
  // than two bytes are left.
  while (Util::bigEndianAt(in.rest(), 0, 2) != 0) {
    const std::string_view name = readText(in, 2);
    // A name that reaches the end of the input has no value, so no child is made for it.
    if (!in.empty()) parent.addContent(readValue(in, name, depth + 1));
  }
  in.skip(3); // the empty name and the end marker
  return parent;
}

Object readElements(Input &in, Object array, unsigned depth) {
  // The count may be far larger than the data; the input running out ends the loop as well.
  for (uint64_t left = in.integer(4); left && !in.empty(); --left)
    array.addContent(readValue(in, kElementName, depth + 1));
  return array;
}

Object giveUp(Input &in) {
  in.giveUp();
  return {kErrorName, Amf0Container};
}

Object readValue(Input &in, std::string_view name, unsigned depth) {
  // Checked before the marker is read, so a value beyond the limits stops the whole call instead
  // of being skipped.
  if (!in.admitValue(depth)) return giveUp(in);
  switch (const auto type = static_cast<obj0type>(in.integer(1))) {
  case Amf0Null:
  case Amf0Undefined:
  case Amf0Unsupported: return {name, type};
  case Amf0Number: return {name, in.real(), type};
  case Amf0Bool: return {name, in.integer(1) ? 1.0 : 0.0, type};
  case Amf0Reference: return {name, static_cast<double>(in.integer(2)), type};
  case Amf0Date: {
    const double ms = in.real();
    in.skip(2); // the time zone
    return {name, ms, type};
  }
  case Amf0String: return {name, readText(in, 2), type};
  case Amf0LongString:
  case Amf0XmlDocument: return {name, readText(in, 4), type};
  case Amf0EcmaArray: in.skip(4); [[fallthrough]]; // a count that writers do not keep to
  case Amf0Object: return readMembers(in, {name, type}, depth);
  // The class takes the place of the name that was passed in.
  case Amf0TypedObject: return readMembers(in, {readText(in, 2), type}, depth);
  case Amf0StrictArray: return readElements(in, {name, type}, depth);
  default: return giveUp(in);
  }
}

} // namespace

Object parse(std::string_view bytes) {
  Object result(kResultName, Amf0Container);
  for (Input in(Util::asBytes(bytes)); !in.empty();) result.addContent(readValue(in, "", 0));
  return result;
}

Object parseOne(const void *data, uint32_t length, uint32_t &position, std::string_view name) {
  Input in(Util::bytesFrom(Util::asBytes(data, length), position));
  if (in.empty()) return {};
  Object value = readValue(in, name, 0);
  // `in` began at the old position, so its own progress is added to it.
  position += in.position();
  return value;
}

} // namespace AMF
