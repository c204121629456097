// Writes the members of a packed object one after the other, for the formats whose member order is fixed.
#pragma once

#include "base/byte_writer.h"
#include "stream/kxsc_scan.h"

namespace KXSC {

/// `Sink` takes bytes through `append(const char *, size_t)`, as a `std::string` does.
template <typename Sink>
class Packer {
public:
  explicit Packer(Sink &sink) : sink_(sink) {}

  void raw(std::string_view bytes) { sink_.append(bytes.data(), bytes.size()); }
  /// The low `width` bytes, big-endian.
  void number(uint64_t value, size_t width) {
    char bytes[sizeof value];
    Util::storeBigEndian(bytes, value, width);
    sink_.append(bytes, width);
  }

  void intMember(std::string_view name, uint64_t value) {
    open(name, PackedInt);
    number(value, 8);
  }
  /// The caller supplies the `length` bytes.
  void openString(std::string_view name, size_t length) {
    open(name, PackedString);
    number(length, 4);
  }
  void stringMember(std::string_view name, std::string_view text) {
    openString(name, text.size());
    raw(text);
  }
  void openObject(std::string_view name) { open(name, PackedObject); }
  void closeObject() { raw(kPackedEnd); }

private:
  void open(std::string_view name, PackedType type) {
    number(name.size(), 2);
    raw(name);
    number(type, 1);
  }

  Sink &sink_;
};

} // namespace KXSC
