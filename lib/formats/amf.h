// AMF0, the value format of RTMP commands and FLV script data: a tree of named values, read and written.
#pragma once

#include "base/json.h"

#include <atomic>
#include <list>
#include <utility>

namespace AMF {

/// The marker bytes. A container has none: its children are written one after another.
enum obj0type : uint8_t {
  Amf0Number,
  Amf0Bool,
  Amf0String,
  Amf0Object,
  Amf0MovieClip,
  Amf0Null,
  Amf0Undefined,
  Amf0Reference,
  Amf0EcmaArray,
  Amf0ObjectEnd,
  Amf0StrictArray,
  Amf0Date,
  Amf0LongString,
  Amf0Unsupported,
  Amf0Recordset,
  Amf0XmlDocument,
  Amf0TypedObject,
  Amf0Upgrade,
  Amf0Container = 255
};

/// Counts the times that the AMF0 and AMF3 readers gave up: on an unknown marker, or beyond one of the limits below.
extern std::atomic<uint64_t> amfErrors;
inline constexpr unsigned kMaxDepth = 64;
/// In one call. A value of one byte takes over a hundred in the tree.
inline constexpr size_t kMaxValues = 500000;

class Object;
using Object_iterator = std::list<Object>::iterator;
using Object_iterator_const = std::list<Object>::const_iterator;

class Object {
public:
  Object() = default;
  explicit Object(obj0type type) : type_(type) {}
  Object(std::string_view name, obj0type type) : name_(name), type_(type) {}
  Object(std::string_view name, double number, obj0type type) : name_(name), type_(type), number_(number) {}
  Object(std::string_view name, std::string_view text, obj0type type) : name_(name), type_(type), text_(text) {}

  /// The name within the parent; of a typed object, its class.
  const std::string &Indice() const { return name_; }
  obj0type GetType() const { return type_; }
  /// Also the value of a boolean, a reference and a date.
  double NumValue() const { return number_; }
  std::string &StrValue() { return text_; }
  const std::string &StrValue() const { return text_; }
  const char *Str() const { return text_.c_str(); }

  /// The stored child keeps its address for as long as its parent lives. Names may repeat.
  Object *addContent(Object child) { return &children_.emplace_back(std::move(child)); }
  Object *addContent(std::string_view text) { return addContent("", text); }
  Object *addContent(double number) { return addContent("", number); }
  Object *addContent(obj0type type) { return addContent("", type); }
  Object *addContent(std::string_view name, std::string_view text) { return addContent({name, text, Amf0String}); }
  Object *addContent(std::string_view name, double number) { return addContent({name, number, Amf0Number}); }
  Object *addContent(std::string_view name, obj0type type) { return addContent(Object(name, type)); }

  /// The number of children.
  size_t hasContent() const { return children_.size(); }
  bool hasContent(std::string_view name) const;
  /// The address of `nullPtr` when there is no such child. Both forms walk the children.
  const Object *getContentP(uint32_t index) const;
  const Object *getContentP(std::string_view name) const;
  Object *getContentP(uint32_t index) { return const_cast<Object *>(std::as_const(*this).getContentP(index)); }
  Object *getContentP(std::string_view name) { return const_cast<Object *>(std::as_const(*this).getContentP(name)); }
  Object getContent(uint32_t index) const { return *getContentP(index); }
  Object getContent(std::string_view name) const { return *getContentP(name); }

  Object_iterator begin() { return children_.begin(); }
  Object_iterator end() { return children_.end(); }
  Object_iterator_const begin() const { return children_.begin(); }
  Object_iterator_const end() const { return children_.end(); }

  std::string Print(const std::string &indent = "") const;
  /// A string of more than 65535 bytes becomes a long string for good; a name that long is cut.
  std::string Pack();
  /// Objects and arrays without children give null.
  JSON::Value toJSON() const;

private:
  void packInto(std::string &out);
  void packMembers(std::string &out);

  std::string name_;
  obj0type type_ = Amf0Container;
  std::string text_;
  double number_ = 0;
  std::list<Object> children_;
};

/// The empty container named "error" that stands for a missing child. It must not be modified.
extern Object nullPtr;

/// All values of the bytes, in a container named "returned". What is cut short is read as far as it goes. Where the
/// reader gives up, the last value is an empty container named "error".
Object parse(std::string_view bytes);
inline Object parse(const void *data, uint32_t length) { return parse({static_cast<const char *>(data), length}); }
/// The value at `position`, which moves behind it but never beyond `length`.
Object parseOne(const void *data, uint32_t length, uint32_t &position, std::string_view name);

/// Objects become ECMA arrays. With `asContainer` an outermost array becomes a container.
Object fromJSON(const JSON::Value &value, std::string_view name, bool asContainer);
/// From JSON text; without any, `Object()`.
Object fromJSON(const char *text, uint32_t length, bool asContainer);
inline Object fromJSON(const std::string &text, bool asContainer) {
  return fromJSON(text.data(), text.size(), asContainer);
}

} // namespace AMF
