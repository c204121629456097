// How a box class describes its fields: where each one lies, once, and the accessor pair that
// follows from it.
//
//   MP4_FIELD(uint32_t, TimeScale, byVersion(u32(12), u32(20)))   // getTimeScale, setTimeScale
//   MP4_FIELD(bool, Live, u8(8).bit(5))                           // getLive, setLive
#pragma once

#include <cstddef>
#include <cstdint>

namespace MP4 {

/// The place of one big-endian value in a box's payload.
struct Field {
  size_t offset = 0;
  /// In bytes. A field of size 0 is absent: it reads as 0 and ignores writes.
  size_t size = 0;
  uint64_t mask = ~uint64_t{0};
  unsigned shift = 0;
  bool fillsOtherBits = false;

  constexpr size_t end() const { return offset + size; }

  /// Only these bits (0 is the least significant); a write keeps the others.
  constexpr Field bits(unsigned high, unsigned low) const {
    return {offset, size, (uint64_t{2} << high) - (uint64_t{1} << low), low, false};
  }
  constexpr Field bit(unsigned number) const { return bits(number, number); }

  /// Only the lowest bits; a write sets the reserved bits above them to one.
  constexpr Field belowReserved(unsigned count) const { return {offset, size, (uint64_t{1} << count) - 1, 0, true}; }

  /// Absent unless the condition holds, so that `end()` is where the next field starts either way.
  constexpr Field when(bool present) const { return present ? *this : Field{offset}; }
};

constexpr Field raw(size_t offset, size_t size) { return {offset, size}; }
constexpr Field u8(size_t offset) { return {offset, 1}; }
constexpr Field u16(size_t offset) { return {offset, 2}; }
constexpr Field u24(size_t offset) { return {offset, 3}; }
constexpr Field u32(size_t offset) { return {offset, 4}; }
constexpr Field u48(size_t offset) { return {offset, 6}; }
constexpr Field u64(size_t offset) { return {offset, 8}; }

/// The fields of a record that follow each other, given by size.
class FieldSequence {
public:
  explicit constexpr FieldSequence(size_t offset) : last_{offset} {}
  constexpr Field operator()(size_t size) { return last_ = raw(last_.end(), size); }

private:
  Field last_;
};

} // namespace MP4

/// A getter that gives 0 past the end of the box, and its setter. `double` stands for 16.16 fixed
/// point and `std::string` for the field's bytes.
#define MP4_BOUNDED_FIELD(Type, Name, place)                                                                           \
  Type get##Name() const { return this->template get<Type>(place); }                                                   \
  void set##Name(const Type &value) { this->template set<Type>(place, value); }

/// The same, with a getter for non-const boxes that extends an owned box to hold the field.
#define MP4_FIELD(Type, Name, place)                                                                                   \
  Type get##Name() { return this->template getGrowing<Type>(place); }                                                  \
  MP4_BOUNDED_FIELD(Type, Name, place)

/// A field of every entry of a list; `place` may use `index`.
#define MP4_ENTRY_FIELD(Type, Name, place)                                                                             \
  Type get##Name(size_t index) { return this->template getGrowing<Type>(place); }                                      \
  Type get##Name(size_t index) const { return this->template get<Type>(place); }                                       \
  void set##Name(size_t index, Type value) { this->template set<Type>(place, value); }
