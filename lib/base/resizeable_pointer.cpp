/*
 * Implements a growable byte buffer on top of realloc. Appending and assigning go through writeAt,
 * which asks allocate for room, copies the bytes and sets the used size last, so a failed growth
 * leaves the contents as they were. Wrapped bytes belong to someone else: they are neither
 * reallocated nor freed.
 */
#include "base/resizeable_pointer.h"

#include "base/log.h"
#include "base/util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Util {
namespace {

constexpr size_t kMaxSize = UINT32_MAX;

// A sum that would wrap to a small number becomes SIZE_MAX instead, which allocate() cannot
// provide.
size_t saturatedSum(size_t a, size_t b) { return b > SIZE_MAX - a ? SIZE_MAX : a + b; }

} // namespace

ResizeablePointer::ResizeablePointer(const void *bytes, size_t length)
    : block(static_cast<char *>(const_cast<void *>(bytes))), used(length), allocated(length), readOnly(true) {}

ResizeablePointer::ResizeablePointer(const ResizeablePointer &other) { append(other); }

ResizeablePointer &ResizeablePointer::operator=(const ResizeablePointer &other) {
  if (this == &other) return *this;
  truncate(0);
  append(other);
  return *this;
}

ResizeablePointer &ResizeablePointer::operator=(ResizeablePointer &&other) noexcept {
  // The temporary takes over the source and, after the swap, frees the old block. Moving a buffer
  // to itself keeps its contents.
  ResizeablePointer(std::move(other)).swap(*this);
  return *this;
}

ResizeablePointer::~ResizeablePointer() {
  if (!readOnly) std::free(block);
}

bool ResizeablePointer::allocate(size_t total) {
  if (total <= allocated) return true;
  if (readOnly) {
    VESK_LOG(Fail, "Attempt to resize read-only pointer, ignored");
    return false;
  }
  // When realloc fails the old block stays valid, so `block` is replaced only after the check.
  void *grown = total <= kMaxSize ? std::realloc(block, total) : nullptr;
  if (!grown) {
    VESK_LOG(Fail, "Could not allocate %zu bytes of memory", total);
    return false;
  }
  block = static_cast<char *>(grown);
  allocated = total;
  return true;
}

bool ResizeablePointer::writeAt(size_t offset, const void *bytes, size_t length) {
  // Growing may move the block, and with it a source that lies inside.
  const uintptr_t sourceOffset = reinterpret_cast<uintptr_t>(bytes) - reinterpret_cast<uintptr_t>(block);
  // With 64 bytes allocated at address 1000, a source at 1010 has offset 10 and is inside, while
  // one at 990 wraps to a huge offset. This must be settled before allocate() changes `block` and
  // `allocated`.
  const bool inside = sourceOffset < allocated;
  if (!allocate(saturatedSum(offset, length))) return false;
  if (bytes && length) std::memmove(block + offset, inside ? block + sourceOffset : bytes, length);
  used = offset + length;
  return true;
}

bool ResizeablePointer::append(const void *bytes, size_t length) {
  // With null the caller has written the bytes already, so growing now would come too late.
  if (!bytes && saturatedSum(used, length) > allocated) {
    VESK_LOG(Fail, "Pointer write went beyond allocated size! Memory corruption likely.");
    show_stackframe();
    return false;
  }
  return writeAt(used, bytes, length);
}

bool ResizeablePointer::appendNull(size_t length) {
  if (!writeAt(used, nullptr, length)) return false;
  std::fill_n(block + used - length, length, '\0');
  return true;
}

bool ResizeablePointer::assign(const void *bytes, size_t length) { return writeAt(0, bytes, length); }

void ResizeablePointer::truncate(size_t length) { used = std::min(used, length); }

void ResizeablePointer::shift(size_t length) {
  used -= std::min(used, length);
  // `used` is already the remainder: dropping 4 of 10 bytes moves 6, and dropping 20 moves none.
  if (used) std::memmove(block, block + length, used);
}

void ResizeablePointer::swap(ResizeablePointer &other) noexcept {
  std::swap(block, other.block);
  std::swap(used, other.used);
  std::swap(allocated, other.allocated);
  std::swap(readOnly, other.readOnly);
}

} // namespace Util
