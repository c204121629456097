// The server's general byte buffer. It grows to exactly what is asked for and never shrinks, so a
// reused buffer settles at its high-water mark; call allocate() ahead of many small appends.
#pragma once

#include <cstddef>
#include <string_view>

namespace Util {

/// Holds less than 4 GiB. An operation that cannot grow the buffer logs why, returns false and
/// changes nothing. The bytes given to append() and assign() may lie in the buffer itself.
class ResizeablePointer {
public:
  ResizeablePointer() = default;
  /// Wraps someone else's bytes without copying them; such a buffer cannot grow.
  ResizeablePointer(const void *bytes, size_t length);
  ResizeablePointer(const ResizeablePointer &other);
  ResizeablePointer(ResizeablePointer &&other) noexcept { swap(other); }
  ResizeablePointer &operator=(const ResizeablePointer &other);
  ResizeablePointer &operator=(ResizeablePointer &&other) noexcept;
  ~ResizeablePointer();

  /// Makes room for `total` bytes in all.
  bool allocate(size_t total);
  /// A null `bytes` counts `length` bytes that the caller has written behind the used ones.
  bool append(const void *bytes, size_t length);
  bool append(std::string_view bytes) { return append(bytes.data(), bytes.size()); }
  bool append(const ResizeablePointer &other) { return append(other.view()); }
  /// Appends zero bytes.
  bool appendNull(size_t length);
  bool assign(const void *bytes, size_t length);
  bool assign(std::string_view bytes) { return assign(bytes.data(), bytes.size()); }
  /// Keeps at most the first `length` bytes.
  void truncate(size_t length);
  /// Drops the first `length` bytes.
  void shift(size_t length);
  void swap(ResizeablePointer &other) noexcept;

  /// The used size; may be set, within rsize(), after writing into the block.
  size_t &size() { return used; }
  size_t size() const { return used; }
  /// The allocated size.
  size_t rsize() const { return allocated; }

  char *data() { return block; }
  const char *data() const { return block; }
  std::string_view view() const { return {block, used}; }
  operator char *() { return block; }
  operator const char *() const { return block; }

  friend bool operator==(const ResizeablePointer &a, const ResizeablePointer &b) { return a.view() == b.view(); }
  /// Shorter buffers come first.
  friend bool operator<(const ResizeablePointer &a, const ResizeablePointer &b) {
    return a.used != b.used ? a.used < b.used : a.view() < b.view();
  }

private:
  /// Makes `offset + length` the used size, and copies `bytes` to `offset` unless they are null.
  bool writeAt(size_t offset, const void *bytes, size_t length);

  char *block = nullptr;
  size_t used = 0;
  size_t allocated = 0;
  bool readOnly = false;
};

} // namespace Util
