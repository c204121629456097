/*
 * Reads AMF3 bytes into a tree of `Object3` and prints such trees. `Reader::value` takes a marker,
 * then for most types a header whose lowest bit tells an inline value from a reference, and
 * recurses for arrays and objects. References stay numbers, but object traits are looked up in a
 * table that lives as long as the reader, so it covers one call of `parse3` or `parseOne3`. Giving
 * up uses up the input, which ends every loop on the way out.
 */
#include "formats/amf3.h"

#include "formats/amf_shared.h"

#include <sstream>

namespace AMF {
namespace {

constexpr const char *kTypeLabels[] = {"Undefined", "Null", "False", "True",   "Integer", "Double",   "String",
                                       "XML Doc",   "Date", "Array", "Object", "XML",     "ByteArray"};

/// The types that can refer to an earlier value.
bool isReferable(obj3type type) { return type >= Amf3String && type <= Amf3ByteArray; }

std::string referenceLabel(int32_t number) { return "REF" + std::to_string(number); }

class Reader : public Input {
public:
  using Input::Input;

  Object3 value(std::string_view name, unsigned depth) {
    const auto type = static_cast<obj3type>(integer(1));
    // The depth and count limits are checked for each value, including those that are read only to
    // be dropped.
    if (type > Amf3ByteArray || !admitValue(depth)) {
      giveUp();
      return {};
    }
    // The top one of the 29 bits is the sign, so 0x1FFFFFFF gives -1.
    if (type == Amf3Integer) return {name, static_cast<int32_t>(Util::signExtended(u29(), 29)), type};
    if (type == Amf3Double) return {name, real(), type};
    // For undefined, null, false and true the marker is the whole value.
    if (!isReferable(type)) return {name, type};
    const Head head = readHead();
    // The `int32_t` constructor stores the number in `integer_`, where `Print` finds it.
    if (!head.isInline) return {name, head.referenceNumber(), type};
    if (type == Amf3Date) return {name, real(), type};
    if (type != Amf3Array && type != Amf3Object) return {name, text(head.number), type};
    Object3 parent(name, type);
    type == Amf3Array ? readArray(parent, head.number, depth + 1) : readObject(parent, head.number, depth + 1);
    return parent;
  }

private:
  /// The length or count of an inline value, or else the index of an earlier one.
  struct Head {
    bool isInline;
    uint32_t number;

    // One is added so that index 0 differs from the 0 of an inline value. An index has at most 28
    // bits, so the sum fits.
    int32_t referenceNumber() const { return number + 1; }
  };

  struct Traits {
    uint32_t sealedMembers = 0;
    bool dynamic = false;
  };

  // Up to three bytes give 7 bits each, with the top bit saying that more follow; a fourth gives
  // all 8, which makes 29. The bytes 81 00 read as 1 << 7 | 0 = 128. At the end of the input a
  // byte reads as 0 and ends the number.
  uint32_t u29() {
    uint32_t number = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t byte = integer(1);
      number = number << 7 | (byte & 0x7F);
      if (byte < 0x80) return number;
    }
    return number << 8 | integer(1);
  }

  Head readHead() {
    const uint32_t number = u29();
    return {(number & 1) != 0, number >> 1};
  }

  // A reference never gives an empty name, so it cannot be taken for the end of a member list.
  std::string readName() {
    const Head head = readHead();
    return head.isInline ? std::string(text(head.number)) : referenceLabel(head.referenceNumber());
  }

  void readMembers(Object3 &parent, unsigned depth) {
    // An empty name ends the list. A name that uses up the input is dropped, as no value can
    // follow it.
    for (std::string name; !(name = readName()).empty() && !empty();) parent.addContent(value(name, depth));
  }

  void readArray(Object3 &array, uint32_t count, unsigned depth) {
    // The named members precede the counted elements in the bytes, so this order is fixed.
    readMembers(array, depth);
    for (; count && !empty(); --count) array.addContent(value(kElementName, depth));
  }

  /// An externalizable class alone knows its bytes, so it counts as having no members.
  Traits readTraits(uint32_t flags) {
    constexpr uint32_t kInline = 1, kExternalizable = 2, kDynamic = 4;
    // The caller has already shifted out the object's own inline bit. A header of 0x1B arrives
    // here as 13, binary 1101: inline traits, dynamic, one sealed member. An index that the table
    // does not hold counts as a class without members.
    if (!(flags & kInline)) return flags >> 1 < traits_.size() ? traits_[flags >> 1] : Traits();
    const Traits traits = flags & kExternalizable ? Traits() : Traits{flags >> 3, (flags & kDynamic) != 0};
    readName(); // the class
    for (uint32_t i = 0; i < traits.sealedMembers && !empty(); ++i) readName();
    // Externalizable classes are stored too, since later objects refer to traits by their position
    // in this table.
    return traits_.emplace_back(traits);
  }

  void readObject(Object3 &object, uint32_t flags, unsigned depth) {
    const Traits traits = readTraits(flags);
    // The values are dropped, but must be read to reach the dynamic members behind them.
    for (uint32_t i = 0; i < traits.sealedMembers && !empty(); ++i) value("", depth);
    if (traits.dynamic) readMembers(object, depth);
  }

  std::vector<Traits> traits_;
};

} // namespace

Object3::Object3() : Object3(kErrorName, Amf3Container) {}

const Object3 *Object3::getContentP(std::string_view name) const {
  for (const Object3 &child : children_)
    if (child.name_ == name) return &child;
  return nullptr;
}

Object3 Object3::getContent(std::string_view name) const {
  const Object3 *child = getContentP(name);
  return child ? *child : Object3();
}

std::string Object3::Print(const std::string &indent) const {
  std::ostringstream out;
  const char *label = type_ < std::size(kTypeLabels) ? kTypeLabels[type_] : "";
  out << indent << (type_ == Amf3Container ? kContainerLabel : label) << ' ' << name_ << ' ';
  // Comes before the tests by type, so that a date or string given by reference shows its number
  // instead of an empty value.
  if (isReferable(type_) && integer_ > 0) {
    out << referenceLabel(integer_);
  } else if (type_ == Amf3Integer) {
    out << integer_;
  } else if (type_ == Amf3Double || type_ == Amf3Date) {
    out << real_;
  } else if (isReferable(type_) && type_ != Amf3Array && type_ != Amf3Object) {
    out << text_;
  }
  out << '\n';
  for (const Object3 &child : children_) out << child.Print(indent + "  ");
  return out.str();
}

JSON::Value Object3::toJSON() const {
  JSON::Value nothing;
  nothing.null();
  return nothing;
}

Object3 parse3(std::string_view bytes) {
  Object3 result(kResultName, Amf3Container);
  // One reader serves all the values, so a later object can use the traits of an earlier one.
  for (Reader reader(Util::asBytes(bytes)); !reader.empty();) result.addContent(reader.value("", 0));
  return result;
}

Object3 parseOne3(const void *data, uint32_t length, uint32_t &position, std::string_view name) {
  Reader reader(Util::bytesFrom(Util::asBytes(data, length), position));
  if (reader.empty()) return {};
  Object3 value = reader.value(name, 0);
  // The reader starts at `position`, so its own count is added. After giving up, that count covers
  // all the remaining bytes.
  position += reader.position();
  return value;
}

} // namespace AMF
