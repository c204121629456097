/*
 * Implements a box as a pointer to header-first bytes with a capacity, an ownership flag and the
 * header size. Payload reads are clipped to the stated size or the capacity, whichever is smaller.
 * Field and payload writes pass through makeRoom or splice, which rely on reserve to move the
 * tail, reallocate and update the size. Lookups that fail give a view of a constant placeholder,
 * so callers test the box and not a null pointer.
 */
#include "mp4/box.h"

#include "base/bitfields.h"
#include "base/byte_writer.h"
#include "base/log.h"
#include "mp4/box_header.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace MP4 {
namespace {

// A size word of 8, octal 10, and the type. The explicit length keeps the zero bytes.
constexpr std::string_view kPlaceholder{"\0\0\0\10erro", BoxHeader::kShort};
constexpr std::string_view kEmptyBox{"\0\0\0\10\0\0\0\0", BoxHeader::kShort};
// The largest size that the 32-bit size word of a short header can state.
constexpr uint64_t kMaxOwnedSize = UINT32_MAX;

uint64_t load(const char *bytes, size_t size) {
  if (size != 4) return Bit::loadBigEndian(bytes, size);
  // Sizes, counts and table entries are words, and are read by the million.
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return ntohl(word);
}

/// Never written through: all it has is a header, and a view cannot grow.
char *notFoundBytes() { return const_cast<char *>(kPlaceholder.data()); }

uint32_t headerSizeOf(const char *header) { return load(header, 4) == 1 ? BoxHeader::kLong : BoxHeader::kShort; }

} // namespace

uint64_t calcBoxSize(const char *header) {
  return headerSizeOf(header) == BoxHeader::kLong ? load(header + 8, 8) : load(header, 4);
}

Box::Box(char *bytes, bool manage) {
  if (!bytes) {
    clear();
    return;
  }
  bytes_ = bytes;
  capacity_ = calcBoxSize(bytes);
  owned_ = manage;
  headerSize_ = headerSizeOf(bytes);
}

// The capacity is the current size, so the view cannot grow into spare room of the original.
Box::Box(const Box &other) : bytes_(other.bytes_), capacity_(other.boxedSize()), headerSize_(other.headerSize_) {}

// Starting as not found leaves the source a valid view after the swap, with nothing allocated.
Box::Box(Box &&other) noexcept : Box(notFoundBytes(), false) { swap(other); }

Box &Box::operator=(const Box &other) { return *this = Box(other); }

Box &Box::operator=(Box &&other) noexcept {
  // Reached when a box is copied onto itself: taking over a view of our own bytes would free them
  // and leave it dangling.
  if (other.bytes_ == bytes_ && !other.owned_) return *this;
  if (!other.owned_ && ownsBytesOf(other.bytes_)) {
    // A view of one of our own children would outlive the bytes that are about to be freed.
    copyFrom(other);
  } else {
    Box(std::move(other)).swap(*this);
  }
  return *this;
}

Box::~Box() {
  if (owned_) std::free(bytes_);
}

void Box::swap(Box &other) noexcept {
  std::swap(bytes_, other.bytes_);
  std::swap(capacity_, other.capacity_);
  std::swap(owned_, other.owned_);
  std::swap(headerSize_, other.headerSize_);
}

bool Box::ownsBytesOf(const char *pointer) const {
  // std::less orders pointers into unrelated blocks too, which the built-in operators do not
  // promise.
  return owned_ && std::less_equal<>()(bytes_, pointer) && std::less<>()(pointer, bytes_ + capacity_);
}

Box Box::notFound() { return Box(notFoundBytes(), false); }

Box Box::view(char *bytes, size_t available) {
  const auto header = BoxHeader::parse({bytes, available});
  return header && header->fitsIn(available) ? Box(bytes, false) : notFound();
}

Box Box::allocate(std::string_view header, uint64_t size) {
  if (size < header.size() || size > kMaxOwnedSize) return notFound();
  auto *bytes = static_cast<char *>(std::malloc(size));
  if (!bytes) return notFound();
  header.copy(bytes, header.size());
  Box box(bytes, true);
  // The constructor took the capacity from the copied header, which may state a different size.
  box.capacity_ = size;
  box.writeSize(size);
  return box;
}

void Box::clear() { allocate(kEmptyBox, kEmptyBox.size()).swap(*this); }

void Box::copyFrom(const Box &other) {
  Box copy = allocate({other.bytes_, other.headerSize_}, other.boxedSize());
  // The copy is filled before our old bytes go, so `other` may be a view into them.
  copy.overwrite(0, other.payloadBytes());
  swap(copy);
}

Box::operator bool() const { return capacity_ >= headerSize_ && !isType("erro"); }

std::string Box::getType() const { return {bytes_ + 4, 4}; }

bool Box::isType(const char *type) const { return std::strncmp(bytes_ + 4, type, 4) == 0; }

void Box::setType(std::string_view type) {
  // The placeholder is a constant, so its type must not be written.
  if (bytes_ != notFoundBytes()) type.copy(bytes_ + 4, 4);
}

uint64_t Box::boxedSize() const {
  const auto size = headerSize_ == BoxHeader::kLong ? load(bytes_ + 8, 8) : load(bytes_, 4);
  // A write through another view can change the header, but not how many bytes there are.
  return std::min<uint64_t>(size, capacity_);
}

void Box::writeSize(uint64_t size) {
  if (headerSize_ == BoxHeader::kLong) {
    Util::storeBigEndian(bytes_ + 8, size, 8);
  } else {
    Util::storeBigEndian(bytes_, size, 4);
  }
}

// The maximum keeps a stated size below the header's, such as 0, from wrapping around; the payload
// is then empty.
uint64_t Box::payloadSize() const { return std::max<uint64_t>(boxedSize(), headerSize_) - headerSize_; }

std::string_view Box::payloadBytes(size_t index, size_t size) const {
  const std::string_view all(bytes_ + headerSize_, payloadSize());
  return all.substr(std::min(index, all.size()), size);
}

bool Box::reserve(size_t position, size_t current, size_t wanted) {
  if (current == wanted) return true;
  const size_t size = boxedSize();
  if (size < headerSize_ || position < headerSize_) return false;
  // With each value within 32 bits, the sums below cannot wrap in a 64-bit size_t.
  if (std::max({position, wanted, size}) > kMaxOwnedSize) return false;

  // For 20 bytes, position 12, current 2 and wanted 6, the old range ends at 14 and the new one at
  // 18; the last 6 bytes move there and the size becomes 24. For a position past the end, the old
  // range is empty and the gap is filled with zeros.
  const size_t start = std::min(position, size);
  const size_t oldEnd = start + std::min(current, size - start);
  const size_t newEnd = position + wanted;
  const size_t newSize = newEnd + (size - oldEnd);
  // Shrinking keeps the capacity, so growing back within it needs no allocation.
  if (newSize > capacity_) {
    if (!owned_ || newSize > kMaxOwnedSize) return false;
    auto *grown = static_cast<char *>(std::realloc(bytes_, newSize));
    // realloc leaves the old block alone when it fails, so nothing has changed yet.
    if (!grown) return false;
    bytes_ = grown;
    capacity_ = newSize;
  }
  std::memmove(bytes_ + newEnd, bytes_ + oldEnd, size - oldEnd);
  if (newEnd > oldEnd) std::memset(bytes_ + oldEnd, 0, newEnd - oldEnd);
  writeSize(newSize);
  return true;
}

bool Box::growTo(size_t size) { return size <= payloadSize() || reserve(boxedSize(), 0, size - payloadSize()); }

bool Box::splice(size_t index, size_t current, std::string_view bytes) {
  // Growing may free or shift the box's own bytes, so they are copied first.
  if (ownsBytesOf(bytes.data())) return splice(index, current, std::string(bytes));
  if (index > kMaxOwnedSize) return false;
  // Only bytes that are there can be replaced: overwriting 10 where 4 remain makes the box 6
  // longer.
  current = payloadBytes(index, current).size();
  if (!reserve(headerSize_ + index, current, bytes.size())) return false;
  // The payload address is taken after reserve, which may have moved the bytes.
  if (!bytes.empty()) std::memmove(payload() + index, bytes.data(), bytes.size());
  return true;
}

bool Box::overwrite(size_t index, std::string_view bytes) { return splice(index, bytes.size(), bytes); }

void Box::setPayload(std::string_view bytes) {
  if (!splice(0, payloadSize(), bytes)) {
    VESK_LOG(Error, "Cannot allocate enough memory for payload");
  }
}

bool Box::holds(const Field &field) const {
  const auto size = payloadSize();
  return field.offset <= size && field.size <= size - field.offset;
}

bool Box::makeRoom(Field field) {
  if (field.size == 0 || field.offset > kMaxOwnedSize) return false;
  return holds(field) || reserve(headerSize_ + field.offset, 0, field.size);
}

uint64_t Box::readNumber(const Field &field) const {
  if (!holds(field)) return 0;
  return (load(bytes_ + headerSize_ + field.offset, field.size) & field.mask) >> field.shift;
}

void Box::writeNumber(Field field, uint64_t value) {
  if (!makeRoom(field)) return;
  char *bytes = payload() + field.offset;
  // The bits outside the mask are kept, or become ones if the field asks for it: mask 0x1F and
  // value 2 then give 0xE2 in one byte. Excess bits of the value are cut off.
  const uint64_t others = field.fillsOtherBits ? ~uint64_t{0} : load(bytes, field.size);
  Util::storeBigEndian(bytes, (others & ~field.mask) | (value << field.shift & field.mask), field.size);
}

std::string Box::readPadded(Field field) const {
  std::string bytes(payloadBytes(field.offset, field.size));
  bytes.resize(field.size);
  return bytes;
}

void Box::writePadded(Field field, std::string bytes) {
  bytes.resize(field.size);
  overwrite(field.offset, bytes);
}

std::string_view Box::textAt(size_t index) const {
  const auto rest = payloadBytes(index);
  return rest.substr(0, rest.find('\0'));
}

std::string Box::nameAt(size_t index, size_t maxSize) const {
  auto name = textAt(index).substr(0, maxSize);
  // In a byte 4 followed by "main" the size is 5, so the first byte counts the rest and is
  // dropped.
  if (!name.empty() && static_cast<uint8_t>(name[0]) == name.size() - 1) name.remove_prefix(1);
  return std::string(name);
}

char *Box::getString(size_t index) { return makeRoom(u8(index + getStringLen(index))) ? payload() + index : nullptr; }

void Box::setString(std::string_view text, size_t index) {
  splice(index, getStringLen(index) + 1, std::string(text) + '\0');
}

size_t Box::entriesHeld(size_t count, size_t first, size_t entrySize) const {
  // Limits a count read from the box: with 40 bytes left and entries of 12, at most 3 are
  // reported. entrySize must not be 0.
  return std::min(count, payloadBytes(first).size() / entrySize);
}

uint64_t Box::getBoxLen(size_t index) const {
  const auto rest = payloadBytes(index);
  const auto header = BoxHeader::parse(rest);
  // The 0 also ends the loops over boxes, so they stop at a damaged entry.
  return header && header->fitsIn(rest.size()) ? header->boxSize : 0;
}

Box Box::boxAt(size_t index) const { return getBoxLen(index) ? Box(bytes_ + headerSize_ + index, false) : notFound(); }

Box &Box::threadResult(Box box) {
  thread_local Box result = notFound();
  // The previous result ends up in `box` and is released on return.
  result.swap(box);
  return result;
}

Box &Box::getBox(size_t index) {
  if (!holds(raw(index, BoxHeader::kShort))) splice(index, 0, kPlaceholder);
  return threadResult(boxAt(index));
}

void Box::setBox(const Box &child, size_t index) {
  if (child.boxedSize() >= child.headerSize_) splice(index, getBoxLen(index), child.boxBytes());
}

std::vector<Box> Box::boxesFrom(size_t first, size_t limit) const {
  std::vector<Box> boxes;
  for (size_t index = first; boxes.size() < limit && getBoxLen(index); index += getBoxLen(index)) {
    boxes.push_back(boxAt(index));
  }
  return boxes;
}

Box::Walk Box::skipBoxes(size_t first, size_t limit) const {
  Walk walk{first};
  for (; walk.passed < limit && getBoxLen(walk.index); ++walk.passed) {
    walk.index += getBoxLen(walk.index);
  }
  return walk;
}

bool Box::setListedBox(size_t first, size_t count, const Box &box, size_t number) {
  const auto [index, passed] = skipBoxes(first, std::min(count, number));
  if (box.boxedSize() < box.headerSize_ || number > kMaxOwnedSize / kPlaceholder.size()) {
    return false;
  }
  std::string bytes;
  // With 2 boxes held and number 4, the placeholders become boxes 2 and 3.
  for (size_t i = passed; i < number; ++i) bytes += kPlaceholder;
  bytes += box.boxBytes();
  // From `count` on, what stands at the index is not part of the list, so it is moved along and
  // not replaced. A single splice applies the change whole or not at all.
  return splice(index, number < count ? getBoxLen(index) : 0, bytes);
}

} // namespace MP4
