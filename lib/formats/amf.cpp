/*
 * Writes an AMF0 tree as bytes, JSON or readable text, and builds one from JSON. Packing recurses
 * through two methods: `packInto` writes a value's marker and content, while `packMembers` puts
 * each child's name before it and closes the list. A value thus does not write its own member
 * name, and the names of children in strict arrays and containers are not written. Lookups that
 * fail all give the address of one shared object, which is how absence is recognised.
 */
#include "base/byte_writer.h"
#include "base/log.h"
#include "formats/amf_shared.h"

#include <sstream>

namespace AMF {
namespace {

constexpr size_t kLongestShortString = 0xFFFF;

constexpr const char *kTypeLabels[] = {"Number",       "Bool",         "String",         "Object",      "MovieClip",
                                       "Null",         "Undefined",    "Reference",      "ECMA Array",  "Object end",
                                       "Strict Array", "Date",         "String",         "Unsupported", "Recordset",
                                       "XML Document", "Typed Object", "Upgrade to AMF3"};

const char *labelOf(obj0type type) {
  // A container's 255 lies far beyond the table, so the range check has to come before the lookup.
  return type < std::size(kTypeLabels) ? kTypeLabels[type] : type == Amf0Container ? kContainerLabel : "";
}

bool holdsNumber(obj0type type) { return type == Amf0Number || type == Amf0Reference || type == Amf0Date; }
bool holdsText(obj0type type) { return type == Amf0String || type == Amf0LongString || type == Amf0XmlDocument; }

/// 0 for NaN and for a number that no integer holds.
int64_t truncated(double number) { return number >= -0x1p63 && number < 0x1p63 ? static_cast<int64_t>(number) : 0; }

void appendReal(std::string &out, double number) { Util::appendBigEndian(out, std::bit_cast<uint64_t>(number), 8); }

void appendText(std::string &out, std::string_view text, size_t lengthWidth) {
  // The cut keeps the length field true to the bytes behind it: a width of 2 allows (1 << 16) - 1
  // = 65535 bytes. The width must stay below 8, or the shift would reach the full 64 bits.
  text = text.substr(0, (uint64_t{1} << 8 * lengthWidth) - 1);
  Util::appendBigEndian(out, text.size(), lengthWidth);
  out += text;
}

} // namespace

std::atomic<uint64_t> amfErrors{0};
Object nullPtr(kErrorName, Amf0Container);

// Compares addresses, not names, so a real child called "error" still counts as present.
bool Object::hasContent(std::string_view name) const { return getContentP(name) != &nullPtr; }

const Object *Object::getContentP(uint32_t index) const {
  return index < children_.size() ? &*std::next(begin(), index) : &nullPtr;
}

const Object *Object::getContentP(std::string_view name) const {
  const auto found = std::find_if(begin(), end(), [&](const Object &child) { return child.name_ == name; });
  return found == end() ? &nullPtr : &*found;
}

std::string Object::Print(const std::string &indent) const {
  std::ostringstream out;
  out << indent << labelOf(type_) << ' ' << name_ << ' ';
  if (holdsNumber(type_) || type_ == Amf0Bool) out << number_;
  if (holdsText(type_) || type_ == Amf0TypedObject) out << text_;
  out << '\n';
  for (const Object &child : children_) out << child.Print(indent + "  ");
  return out.str();
}

std::string Object::Pack() {
  std::string out;
  packInto(out);
  return out;
}

// Appends this value without its member name, which the parent has already written where the
// format wants one. Changing `type_` here is what keeps `Pack` from being const.
void Object::packInto(std::string &out) {
  // Must come before the marker is written: a string of 70000 bytes then gets the long string
  // marker and a length of 4 bytes instead of 2.
  if (type_ == Amf0String && text_.size() > kLongestShortString) type_ = Amf0LongString;
  if (type_ != Amf0Container) out += static_cast<char>(type_);
  switch (type_) {
  case Amf0Number: return appendReal(out, number_);
  case Amf0Bool: return Util::appendBigEndian(out, truncated(number_), 1);
  case Amf0Reference: return Util::appendBigEndian(out, truncated(number_), 2);
  // The two zero bytes are the time zone field, which the reader skips.
  case Amf0Date: appendReal(out, number_); return Util::appendBigEndian(out, 0, 2);
  case Amf0String: return appendText(out, text_, 2);
  case Amf0LongString:
  case Amf0XmlDocument: return appendText(out, text_, 4);
  case Amf0Object: return packMembers(out);
  case Amf0TypedObject: appendText(out, name_, 2); return packMembers(out);
  // Unlike a strict array, this one has both a count and an end marker.
  case Amf0EcmaArray: Util::appendBigEndian(out, children_.size(), 4); return packMembers(out);
  case Amf0StrictArray: Util::appendBigEndian(out, children_.size(), 4); [[fallthrough]];
  case Amf0Container:
    for (Object &child : children_) child.packInto(out);
    return;
  // Null, undefined and the other remaining types consist of their marker alone.
  default: return;
  }
}

void Object::packMembers(std::string &out) {
  for (Object &child : children_) {
    appendText(out, child.name_, 2);
    child.packInto(out);
  }
  // Three bytes, 00 00 09: an empty name followed by the end marker.
  Util::appendBigEndian(out, Amf0ObjectEnd, 3);
}

JSON::Value Object::toJSON() const {
  // 3.0 becomes the integer 3 and 2.5 stays a real. NaN and numbers beyond 64 bits truncate to 0,
  // which does not equal them, so they stay real too.
  if (holdsNumber(type_)) return truncated(number_) == number_ ? JSON::Value(truncated(number_)) : JSON::Value(number_);
  if (type_ == Amf0Bool) return number_ != 0;
  if (holdsText(type_)) return text_;
  JSON::Value result;
  // Stays null for the types that neither branch of the loop handles.
  result.null();
  for (const Object &child : children_) {
    if (type_ == Amf0Object || type_ == Amf0EcmaArray || type_ == Amf0TypedObject) result[child.name_] = child.toJSON();
    if (type_ == Amf0StrictArray || type_ == Amf0Container) result.append(child.toJSON());
  }
  return result;
}

// Recurses with `asContainer` off, so arrays further in become strict arrays. The checks for
// single values come first; what passes them must be an object or an array.
Object fromJSON(const JSON::Value &value, std::string_view name, bool asContainer) {
  if (value.isNull()) return {name, Amf0Null};
  if (value.isBool()) return {name, value.asBool() ? 1.0 : 0.0, Amf0Bool};
  // Integers go through a double as well, which is exact only up to 2^53.
  if (value.isDouble() || value.isInt()) return {name, value.asDouble(), Amf0Number};
  if (value.isString()) return {name, value.asStringRef(), Amf0String};
  if (!value.isObject() && !value.isArray()) {
    VESK_LOG(Error, "Unhandled JSON type");
    return {};
  }
  Object result(name, value.isObject() ? Amf0EcmaArray : asContainer ? Amf0Container : Amf0StrictArray);
  for (const auto &[key, member] : value.members()) result.addContent(fromJSON(member, key, false));
  for (const JSON::Value &element : value.elements()) result.addContent(fromJSON(element, "", false));
  return result;
}

Object fromJSON(const char *text, uint32_t length, bool asContainer) {
  // The fallback is an unnamed container without children, which packs to no bytes at all.
  return text && length ? fromJSON(JSON::Value(JSON::parse, text, length), "", asContainer) : Object();
}

} // namespace AMF
