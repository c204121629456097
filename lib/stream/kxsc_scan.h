// Reads values in the packed object encoding where they lie, without building a tree.
#pragma once

#include "base/byte_reader.h"
#include "base/kxmi.h"

#include <functional>
#include <string>
#include <string_view>

namespace JSON {
class Value;
}

namespace KXSC {

/// A view of one packed value. It knows how far it may read, not where the value ends, and never reads further.
/// Absent, cut-off or broken values give empty views, zeros and empty texts; nothing is logged.
class Scan {
public:
  Scan() = default;
  Scan(const char *data, size_t length) : bytes_(data ? Util::asBytes(data, length) : Util::Bytes()) {}
  explicit Scan(Util::Bytes bytes) : bytes_(bytes) {}

  explicit operator bool() const { return !bytes_.empty(); }
  /// A `PackedType`; 0 for an empty view.
  uint8_t getType() const { return bytes_.empty() ? 0 : bytes_.front(); }
  bool isInt() const { return getType() == PackedInt; }
  bool isString() const { return getType() == PackedString; }
  bool isNull() const { return getType() == PackedNull; }
  bool isDouble() const { return getType() == PackedDouble; }
  bool isArray() const { return getType() == PackedArray; }
  bool isObject() const { return getType() == PackedObject; }
  /// The value lies wholly inside the view, with everything nested in it and every end marker.
  bool isComplete() const;

  /// The first member of that name.
  Scan getMember(std::string_view name) const;
  Scan getMember(const char *name, size_t length) const { return getMember({name, length}); }
  bool hasMember(std::string_view name) const { return static_cast<bool>(getMember(name)); }
  bool hasMember(const char *name, size_t length) const { return hasMember({name, length}); }
  /// An element of an array or a member of an object, by position.
  Scan getIndice(size_t index) const;
  std::string getIndiceName(size_t index) const;
  /// The number of elements or members.
  size_t getSize() const;
  void forEachMember(const std::function<void(const Scan &)> &visit) const;
  /// Elements of an array come with an empty name.
  void forEachMember(const std::function<void(const Scan &, const std::string &)> &visit) const;

  /// The bytes of a string in place; null and empty for any other type.
  std::string_view getString() const;
  void getString(const char *&data, size_t &length) const;
  /// Strings are read as integers with C's base prefixes.
  int64_t asInt() const;
  /// A string's fraction is not read.
  double asDouble() const;
  bool asBool() const;
  std::string asString() const;
  JSON::Value asJSON() const;
  /// `indent` is the depth of the line on which the value starts.
  std::string toPrettyString(size_t indent = 0) const;

  /// Overwrites the member's name with zero bytes, so the viewed bytes must be writable.
  void nullMember(std::string_view name);
  void nullMember(const char *name, size_t length) { nullMember({name, length}); }

private:
  Util::Bytes bytes_;
};

/// The position behind the value at `value`, which is `end` for a value that is cut off there; null when the bytes are
/// broken.
const char *skipKXSC(const char *value, const char *end);

/// Six significant digits, without trailing zeros.
std::string decimalText(double value);

/// In double quotes, with everything but printable ASCII escaped.
std::string string_escape(std::string_view text);

/// The upper-case digit of a nibble; '0' for larger values.
constexpr char hex2c(unsigned char nibble) { return nibble < 16 ? "0123456789ABCDEF"[nibble] : '0'; }

} // namespace KXSC
