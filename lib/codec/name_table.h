// Tables that give a readable name to the coded values of a bitstream field.
#pragma once

#include <cstdint>
#include <span>

namespace Codec {

/// The name of one value, or of a range of values.
struct Name {
  constexpr Name(uint64_t value, const char *name) : Name(value, value, name) {}
  constexpr Name(uint64_t from, uint64_t to, const char *name) : first(from), last(to), text(name) {}

  uint64_t first;
  uint64_t last;
  const char *text;
};

constexpr const char *nameOf(uint64_t value, std::span<const Name> table, const char *fallback = "Unknown") {
  for (const Name &name : table) {
    if (value >= name.first && value <= name.last) {
      return name.text;
    }
  }
  return fallback;
}

} // namespace Codec
