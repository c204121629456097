// AMF3 values, for reading only. References are not resolved.
#pragma once

#include "formats/amf.h"

#include <vector>

namespace AMF {

/// The marker bytes, and a container that has none.
enum obj3type : uint8_t {
  Amf3Undefined,
  Amf3Null,
  Amf3False,
  Amf3True,
  Amf3Integer,
  Amf3Double,
  Amf3String,
  Amf3XmlDoc,
  Amf3Date,
  Amf3Array,
  Amf3Object,
  Amf3Xml,
  Amf3ByteArray,
  Amf3Container = 255
};

class Object3 {
public:
  /// An empty container named "error".
  Object3();
  Object3(std::string_view name, obj3type type) : name_(name), type_(type) {}
  Object3(std::string_view name, std::string_view text, obj3type type) : name_(name), type_(type), text_(text) {}
  Object3(std::string_view name, double real, obj3type type) : name_(name), type_(type), real_(real) {}
  Object3(std::string_view name, int32_t integer, obj3type type)
      : name_(name), type_(type), real_(integer), integer_(integer) {}

  /// A name that was given by reference reads "REF" and the reference's index plus one.
  std::string Indice() const { return name_; }
  obj3type GetType() const { return type_; }
  std::string StrValue() const { return text_; }
  const char *Str() const { return text_.c_str(); }
  double DblValue() const { return real_; }
  /// Of a string, date, array, object or byte array: the index it refers to plus one, or 0 for an inline value.
  int32_t IntValue() const { return integer_; }

  /// The result is valid until the next child is added.
  Object3 *addContent(Object3 child) { return &children_.emplace_back(std::move(child)); }
  /// The number of children.
  size_t hasContent() const { return children_.size(); }
  /// Both throw `std::out_of_range` for an index that names no child.
  Object3 *getContentP(int32_t index) { return &children_.at(index); }
  Object3 getContent(int32_t index) const { return children_.at(index); }
  /// Null, and `Object3()`, when no child has that name.
  const Object3 *getContentP(std::string_view name) const;
  Object3 *getContentP(std::string_view name) { return const_cast<Object3 *>(std::as_const(*this).getContentP(name)); }
  Object3 getContent(std::string_view name) const;

  std::string Print(const std::string &indent = "") const;
  /// AMF3 is neither written nor converted: these give nothing and null.
  std::string Pack() const { return {}; }
  JSON::Value toJSON() const;

private:
  std::string name_;
  obj3type type_;
  std::string text_;
  double real_ = 0;
  int32_t integer_ = 0;
  std::vector<Object3> children_;
};

/// As `parse` and `parseOne`. Of an object only the dynamic members are kept. An object can take its traits from an
/// earlier one only within one call.
Object3 parse3(std::string_view bytes);
inline Object3 parse3(const void *data, uint32_t length) { return parse3({static_cast<const char *>(data), length}); }
Object3 parseOne3(const void *data, uint32_t length, uint32_t &position, std::string_view name);

} // namespace AMF
