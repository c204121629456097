// The server's dynamic value, with its JSON text form and its packed form (KXMI).
//
// Reading never fails: conversions always give a result, and read-only access to something that is
// not there gives an unset value. A value has no lock; threads may share one for reading only.
#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace Socket {
class Connection;
}

namespace JSON {

/// Unset marks a place where nothing was ever stored. A raw string differs from a string only in
/// that its bytes are not read as UTF-8 when it is written as text.
enum TypeTag : uint32_t { T_NULL, T_BOOL, T_INT, T_DOUBLE, T_STRING, T_RAW, T_ARRAY, T_OBJECT, T_UNSET };

/// Selects the constructors that read JSON text.
struct ParseTag {};
inline constexpr ParseTag parse;

using KeySet = std::set<std::string>;
extern const KeySet emptyset;

/// Both readers give up on containers that are nested deeper than this.
inline constexpr unsigned kMaxDepth = 128;

class Value {
public:
  using Elements = std::deque<Value>;
  using Members = std::map<std::string, Value, std::less<>>;

  Value() noexcept;
  Value(const Value &other);
  Value(Value &&other) noexcept;
  ~Value();

  Value(std::string text);
  Value(std::string_view text);
  Value(const char *text);
  /// A boolean, or a signed 64-bit integer: larger unsigned numbers wrap.
  template <std::integral T>
  Value(T number) : Value() {
    tag = std::same_as<T, bool> ? T_BOOL : T_INT;
    intValue = static_cast<int64_t>(number);
  }
  template <std::floating_point T>
  Value(T number) : Value() {
    tag = T_DOUBLE;
    dblValue = number;
  }
  Value(ParseTag, std::string_view text);
  Value(ParseTag, const char *data, size_t length);
  explicit Value(std::istream &stream);

  /// Takes anything that makes a value, a part of this value included.
  Value &operator=(Value other) noexcept;

  TypeTag type() const { return tag; }
  bool isNull() const { return tag == T_NULL || tag == T_UNSET; }
  bool isBool() const { return tag == T_BOOL; }
  bool isInt() const { return tag == T_INT; }
  bool isDouble() const { return tag == T_DOUBLE; }
  bool isString() const { return tag == T_STRING || tag == T_RAW; }
  bool isArray() const { return tag == T_ARRAY; }
  bool isObject() const { return tag == T_OBJECT; }

  /// A string gives its leading number. A boolean gives 0, even when true: use asBool().
  int64_t asInt() const;
  double asDouble() const;
  /// False for null, zero, and an empty string or container.
  bool asBool() const;
  /// The bytes of a string, nothing for null, the JSON text of anything else.
  std::string asString() const;
  /// Empty unless this is a string.
  const std::string &asStringRef() const;
  const char *c_str() const { return asStringRef().c_str(); }

  explicit operator long long() const { return asInt(); }
  explicit operator double() const { return asDouble(); }
  explicit operator bool() const { return asBool(); }
  explicit operator std::string() const { return asString(); }

  /// Turns this value into an object if it is none, and creates a missing member as unset.
  Value &operator[](std::string_view key);
  const Value &operator[](std::string_view key) const;
  /// Turns this value into an array if it is none, and fills it up with unset elements.
  Value &operator[](size_t index);
  const Value &operator[](size_t index) const;

  bool isMember(std::string_view key) const;
  /// The number of elements or members.
  uint32_t size() const;
  /// Empty unless this is an array.
  const Elements &elements() const;
  /// In byte-wise key order; empty unless this is an object.
  const Members &members() const;
  /// These clear a value of any other type first.
  Elements &makeArray();
  Members &makeObject();

  /// These turn the value into an array if it is none, and return the new element.
  Value &append(Value element = {});
  Value &prepend(Value element = {});

  void removeMember(std::string_view key);
  /// Top level only; a member with an empty key stays.
  void removeNullMembers();
  /// Keeps the last `count` elements or members.
  void shrink(size_t count);
  /// Keeps the first `count` elements or members.
  void truncate(size_t count);
  void null();
  void unset();
  /// Marks a string as raw.
  Value &raw();
  /// Appends to a string; any other value is first replaced by its asString().
  std::string &operator+=(std::string_view text);

  /// Types must be equal too: 1 is neither 1.0 nor "1", and unset is not null.
  bool operator==(const Value &other) const;
  /// Equality that ignores the keys in `skip`, at every depth.
  bool compareExcept(const Value &other, const KeySet &skip = emptyset) const;
  /// Equality that looks only at the keys in `only`, at every depth.
  bool compareOnly(const Value &other, const KeySet &only = emptyset) const;

  /// Merges the object `other` into this object (or null). Objects merge, anything else replaces.
  /// `skip` holds wherever objects merge; `only`, unless empty, limits the top level.
  Value &extend(const Value &other, const KeySet &skip = emptyset, const KeySet &only = emptyset);
  /// A copy that leaves out the keys in `skip`, at every depth.
  Value &assignFrom(const Value &other, const KeySet &skip = emptyset);

  /// Compact ASCII text; empty for an unset value.
  std::string toString() const;
  /// For people: long and binary strings are summarised, so it cannot be read back.
  std::string toPrettyString(size_t indent = 0) const;
  /// Reads one value, skipping whatever it cannot place, and returns the bytes consumed.
  size_t fromString(const char *data, size_t length);
  size_t fromString(std::string_view text);
  void fromStream(std::istream &stream);

  /// The packed form. It has no booleans (they become integers) and no empty keys (left out).
  std::string toPacked() const;
  uint64_t packedSize() const;
  /// Frames an object as a packet: "KXP2" if it has a "datatype" or a "trackid", else "KXSC".
  void netPrepare();
  /// The packet of netPrepare(), built once: later changes to members do not reach it.
  const std::string &toNetPacked();
  /// Sends the packed form, behind a packet head if this is a media packet or a stream header.
  void sendTo(Socket::Connection &connection) const;

private:
  TypeTag tag = T_UNSET;
  int64_t intValue = 0;
  double dblValue = 0;
  std::string strValue; ///< In an object, the packet of netPrepare().
  std::unique_ptr<Elements> array;
  std::unique_ptr<Members> object;
};

/// What read-only access gives for a missing member or element.
extern const Value nullObj;

/// Walks the elements of an array or the members of an object:
/// `for (JSON::ConstIter it(value); it; ++it)`. Misuse is logged and gives an empty result.
template <typename V>
class BasicIter {
public:
  explicit BasicIter(V &value);

  explicit operator bool() const;
  V &operator*() const;
  V *operator->() const { return &**this; }
  BasicIter &operator++();
  const std::string &key() const;
  /// The number of steps taken.
  uint32_t num() const { return position; }

protected:
  V *container;
  TypeTag tag;
  uint32_t position = 0;
  Value::Members::const_iterator member;
};

using ConstIter = BasicIter<const Value>;

class Iter : public BasicIter<Value> {
public:
  using BasicIter::BasicIter;
  /// Deletes the current entry and starts again at the first one.
  void remove();
};

/// Strings are written bare, everything else as JSON text.
std::ostream &operator<<(std::ostream &out, const Value &value);

/// A quoted ASCII string literal. Unless `raw`, UTF-8 sequences become one escape per character.
std::string string_escape(std::string_view text, bool raw = false);

Value fromString(std::string_view text);
Value fromString(const char *data, size_t length);
/// Unset when the file cannot be read.
Value fromFile(const std::string &path);

/// Reads the packed value at `pos` and moves `pos` past it. A cut-off scalar leaves `pos` alone and
/// gives an unset value; so, with `pos` moved, does an empty container.
void fromKXMI(const char *data, uint64_t length, uint32_t &pos, Value &out);
Value fromKXMI(const char *data, uint64_t length, uint32_t &pos);
void fromKXMI(std::string_view bytes, Value &out);
Value fromKXMI(std::string_view bytes);

/// Reads the body of a media packet (track id, time, packed object) into an object with the members
/// "trackid" and "time". Leaves `out` alone when the data is too short for a media packet.
void fromKXMI2(const char *data, uint64_t length, uint32_t &pos, Value &out);
Value fromKXMI2(const char *data, uint64_t length, uint32_t &pos);
void fromKXMI2(std::string_view bytes, Value &out);
Value fromKXMI2(std::string_view bytes);

} // namespace JSON
