// An ISO BMFF box: a thin object over the box's bytes as they stand in a file, header first.
//
// A box owns its bytes or is a view of someone else's. Copying makes a view, moving hands the
// bytes over, and `copyFrom` makes an owned copy. A view writes through but never grows, and must
// not outlive the bytes it looks at; any growth of an owned box may move its bytes.
//
// Indices count from the first payload byte. Past the end a const getter gives 0; a non-const
// getter gives 0 too, but first extends an owned box with zeros, as every setter does.
#pragma once

#include "mp4/field.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace MP4 {

/// The total size in the box header at `header`, which holds 16 bytes if its size field is 1.
uint64_t calcBoxSize(const char *header);

/// The type of the box at the file position, which is kept; "erro" at the end of the file.
std::string readBoxType(FILE *file);

/// Moves the file position past the box that starts there.
bool skipBox(FILE *file);

class Box {
public:
  /// Wraps a whole box, trusting its header; see `view` for bytes from outside. Managed bytes come
  /// from `malloc`. Without bytes: an owned 8-byte box whose type is four zeros.
  explicit Box(char *bytes, bool manage = true);
  Box() : Box(nullptr) {}
  Box(const Box &other);
  Box(Box &&other) noexcept;
  Box &operator=(const Box &other);
  Box &operator=(Box &&other) noexcept;
  ~Box();

  /// A view of the box at the front of `bytes`; not found unless all of it lies within them.
  static Box view(char *bytes, size_t available);

  /// What a lookup gives for a missing box: a view of a constant, empty box of type "erro".
  static Box notFound();

  /// A view of the same bytes with the accessors of another box class.
  template <class T>
  T as() const {
    return T(Viewed{*this});
  }

  void clear();
  void copyFrom(const Box &other);

  /// Take one box from the file position, or off the front of the buffer. Both fail on a view, and
  /// a failure leaves the box and the source as they were.
  bool read(FILE *file);
  bool read(std::string &buffer);

  /// False for the not-found box and for placeholders.
  explicit operator bool() const;

  std::string getType() const;
  bool isType(const char *type) const;
  uint64_t boxedSize() const;
  uint64_t payloadSize() const;
  char *asBox() { return bytes_; }
  char *payload() { return bytes_ + headerSize_; }

  /// The whole box, header included.
  std::string_view boxBytes() const { return {bytes_, boxedSize()}; }

  /// As much of a range of the payload as the box holds.
  std::string_view payloadBytes(size_t index = 0, size_t size = std::string_view::npos) const;

  /// Replaces `current` bytes at `position`, counted from the start of the header, by room for
  /// `wanted`; what follows moves along. False, with nothing changed, if the box cannot grow.
  bool reserve(size_t position, size_t current, size_t wanted);

  /// Writes over whatever is at `index`; nothing moves.
  bool overwrite(size_t index, std::string_view bytes);

  // A field that straddles the end is inserted whole; the bytes that stood there move behind it.
  void setInt8(char value, size_t index) { set(u8(index), value); }
  void setInt16(short value, size_t index) { set(u16(index), value); }
  void setInt24(uint32_t value, size_t index) { set(u24(index), value); }
  void setInt32(uint32_t value, size_t index) { set(u32(index), value); }
  void setInt64(uint64_t value, size_t index) { set(u64(index), value); }
  uint8_t getInt8(size_t index) { return getGrowing<uint8_t>(u8(index)); }
  int16_t getInt16(size_t index) { return getGrowing<int16_t>(u16(index)); }
  uint32_t getInt24(size_t index) { return getGrowing<uint32_t>(u24(index)); }
  uint32_t getInt32(size_t index) { return getGrowing<uint32_t>(u32(index)); }
  uint64_t getInt64(size_t index) { return getGrowing<uint64_t>(u64(index)); }
  uint8_t getInt8(size_t index) const { return get<uint8_t>(u8(index)); }
  int16_t getInt16(size_t index) const { return get<int16_t>(u16(index)); }
  uint32_t getInt24(size_t index) const { return get<uint32_t>(u24(index)); }
  uint32_t getInt32(size_t index) const { return get<uint32_t>(u32(index)); }
  uint64_t getInt64(size_t index) const { return get<uint64_t>(u64(index)); }

  /// Replace the zero-terminated text at `index`; what follows moves along.
  void setString(std::string_view text, size_t index);
  void setString(const char *text, size_t size, size_t index) { setString({text, size}, index); }

  /// The text at `index`. If the box ends before its zero byte, an owned box gains one and a view
  /// gives null.
  char *getString(size_t index);

  /// The text at `index`, up to its zero byte or the end of the box.
  std::string_view textAt(size_t index) const;
  size_t getStringLen(size_t index) const { return textAt(index).size(); }

  /// The box nested at `index`; not found unless it lies wholly inside this one.
  Box boxAt(size_t index) const;

  /// The same, except that an owned box gains a placeholder where no header fits. The result
  /// belongs to the calling thread and lasts until its next `getBox` on any box.
  Box &getBox(size_t index);

  /// The total size of the box nested at `index`; 0 unless it lies wholly inside this one.
  uint64_t getBoxLen(size_t index) const;

  /// Puts a copy of `child` at `index`, in place of the box that starts there, if any.
  void setBox(const Box &child, size_t index);

  /// The printout of the class that the box's type selects.
  std::string toPrettyString(uint32_t indent = 0) const;

  /// Asks a box class for a view of existing bytes rather than for a fresh box.
  struct Viewed {
    const Box &box;
  };
  explicit Box(Viewed viewed) : Box(viewed.box) {}

protected:
  template <class T>
  T get(const Field &field) const {
    if constexpr (std::is_same_v<T, std::string>) {
      return readPadded(field);
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(readNumber(field)) / kFixedPointOne;
    } else {
      return static_cast<T>(readNumber(field));
    }
  }

  template <class T>
  T getGrowing(Field field) {
    makeRoom(field);
    return get<T>(field);
  }

  template <class T>
  void set(Field field, const T &value) {
    if constexpr (std::is_same_v<T, std::string>) {
      writePadded(field, value);
    } else if constexpr (std::is_floating_point_v<T>) {
      writeNumber(field, static_cast<uint64_t>(static_cast<int64_t>(value * kFixedPointOne)));
    } else {
      writeNumber(field, static_cast<uint64_t>(value));
    }
  }

  /// For a record whose layout is described once, by a function that visits each member with its field.
  auto fieldReader() const {
    return [this]<class T>(Field field, T &member) { member = get<T>(field); };
  }
  auto fieldWriter() {
    return [this](Field field, const auto &member) { set(field, member); };
  }

  /// Makes `box` the calling thread's `getBox` result.
  static Box &threadResult(Box box);

  /// Stores the first four characters.
  void setType(std::string_view type);

  /// Replaces the whole payload, or logs that it cannot.
  void setPayload(std::string_view bytes);
  void setPayload(const char *bytes, size_t size) { setPayload({bytes, size}); }

  /// Appends zeros until the payload has at least `size` bytes.
  bool growTo(size_t size);

  /// Replaces `current` bytes at `index` by `bytes`; what follows moves along.
  bool splice(size_t index, size_t current, std::string_view bytes);

  /// The text at `index` without the length byte that QuickTime puts before names.
  std::string nameAt(size_t index, size_t maxSize = std::string_view::npos) const;

  /// How many of `count` entries of a table that starts at `first` the box really holds.
  size_t entriesHeld(size_t count, size_t first, size_t entrySize) const;

  /// Views of the whole boxes that lie back to back from `first` on, at most `limit` of them.
  std::vector<Box> boxesFrom(size_t first, size_t limit = SIZE_MAX) const;

  /// Where a walk over boxes ended, and how many it stepped over.
  struct Walk {
    size_t index = 0;
    size_t passed = 0;
  };
  Walk skipBoxes(size_t first, size_t limit = SIZE_MAX) const;

  /// Stores box `number` of a list of `count` boxes at `first`. Placeholders fill any gap.
  bool setListedBox(size_t first, size_t count, const Box &box, size_t number);

private:
  static constexpr double kFixedPointOne = 65536;

  bool holds(const Field &field) const;
  bool makeRoom(Field field);
  uint64_t readNumber(const Field &field) const;
  void writeNumber(Field field, uint64_t value);
  std::string readPadded(Field field) const;
  void writePadded(Field field, std::string bytes);
  bool ownsBytesOf(const char *pointer) const;
  void writeSize(uint64_t size);
  void swap(Box &other) noexcept;

  /// An owned box with a header for `size` bytes and a payload yet to be filled; not found if
  /// there is no room for it.
  static Box allocate(std::string_view header, uint64_t size);

  char *bytes_ = nullptr;
  size_t capacity_ = 0;
  bool owned_ = false;
  uint32_t headerSize_ = 8;
};

} // namespace MP4
