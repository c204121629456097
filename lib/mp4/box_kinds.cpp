/*
 * Finds, counts, replaces and prints the boxes held inside other boxes. skipBoxes turns a child's
 * number into a byte offset, and getBox or boxAt then works at that offset, so each lookup by
 * number walks from the first child again. The kinds differ in where that child lies: at 0 in a
 * plain container, at 4 after a version and flags, and at 8 after an entry count.
 */
#include "mp4/box_kinds.h"

#include "base/log.h"
#include "mp4/box_header.h"
#include "mp4/printout.h"

namespace MP4 {
namespace {

/// The size that the box at the front of `bytes` claims, if that is less than its own header.
std::optional<size_t> undersizedBox(std::string_view bytes) {
  const auto header = BoxHeader::parse(bytes);
  if (!header || header->boxSize >= header->headerSize) return std::nullopt;
  return header->boxSize;
}

} // namespace

std::string fullBox::toPrettyString(uint32_t indent) const {
  return Printout(indent).field("Version", getVersion()).field("Flags", getFlags()).str();
}

uint32_t containerBox::getContentCount() const {
  const Walk walk = skipBoxes(0);
  // The walk stops in front of a child that is too short, which adds one: two whole children and
  // then a box that claims 4 bytes give 3.
  return static_cast<uint32_t>(walk.passed + undersizedBox(payloadBytes(walk.index)).has_value());
}

Box &containerBox::getContent(uint32_t index, bool force) {
  // An index equal to the count passes, which lets getBox work just behind the last child.
  if (!force && index > getContentCount()) return threadResult(notFound());
  return getBox(skipBoxes(0, index).index);
}

void containerBox::setContent(const Box &child, uint32_t index) { setListedBox(0, SIZE_MAX, child, index); }

// A length of 0 means that no box starts here, which ends the search at the end of the children or
// at a broken one.
size_t containerBox::findChild(const char *type, size_t index) const {
  while (getBoxLen(index) && !boxAt(index).isType(type)) index += getBoxLen(index);
  return index;
}

Box containerBox::getChild(const char *type) const { return boxAt(findChild(type)); }

std::string containerBox::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[" + getType() + "] Container Box").boxes(boxesFrom(0)).str();
}

uint32_t containerFullBox::getContentCount() const {
  const Walk walk = skipBoxes(kFirstChild);
  const auto size = undersizedBox(payloadBytes(walk.index));
  if (size) VESK_LOG(Warn, "Invalid box of size %zu; aborting reading rest of box contents", *size);
  return static_cast<uint32_t>(walk.passed + size.has_value());
}

Box &containerFullBox::getContent(uint32_t index) {
  if (index > getContentCount()) return threadResult(notFound());
  return getBox(skipBoxes(kFirstChild, index).index);
}

void containerFullBox::setContent(const Box &child, uint32_t index) {
  setListedBox(kFirstChild, SIZE_MAX, child, index);
}

std::string containerFullBox::toPrettyCFBString(uint32_t indent, const std::string &name) const {
  return Printout::ofFullBox(*this, indent, name).boxes(boxesFrom(kFirstChild)).str();
}

Box BoxList::getEntry(size_t index) const {
  return index < getEntryCount() ? boxAt(skipBoxes(kFirstEntry, index).index) : notFound();
}

void BoxList::setEntry(const Box &entry, size_t index) {
  const uint32_t count = getEntryCount();
  // The count grows only after the entry was stored. Setting entry 4 in a list of 2 makes the
  // count 5, with placeholders as entries 2 and 3; replacing entry 1 leaves it at 2.
  if (setListedBox(kFirstEntry, count, entry, index) && index >= count) {
    setEntryCount(static_cast<uint32_t>(index + 1));
  }
}

std::string BoxList::toPrettyListString(uint32_t indent, std::string_view title) const {
  return Printout::ofFullBox(*this, indent, title)
      .field("EntryCount", getEntryCount())
      .boxes(boxesFrom(kFirstEntry, getEntryCount()))
      .str();
}

} // namespace MP4
