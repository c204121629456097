// What box classes are made from: full boxes, containers, and `BoxOf`, which ties a class to its
// four-character type. Box classes add accessors only, so any box can be viewed as any of them.
#pragma once

#include "mp4/box.h"

#include <algorithm>
#include <deque>

namespace MP4 {

/// A string literal as a template argument.
template <size_t size>
struct Literal {
  char text[size] = {};
  constexpr Literal(const char (&literal)[size]) { std::copy_n(literal, size, text); }
};

/// The base of the class for one box type. A fresh box has that type.
template <Literal type, class Base = Box>
class BoxOf : public Base {
public:
  static constexpr const char *kType = type.text;
  BoxOf() { this->setType(kType); }
  explicit BoxOf(Box::Viewed viewed) : Base(viewed) {}
};

/// A box whose payload opens with a version and 24 bits of flags.
class fullBox : public Box {
public:
  /// The flags come into being when they, or a later field, are set.
  fullBox() { setVersion(0); }
  explicit fullBox(Viewed viewed) : Box(viewed) {}

  MP4_BOUNDED_FIELD(uint8_t, Version, u8(0))
  MP4_BOUNDED_FIELD(uint32_t, Flags, u24(1))

  /// The version and flags lines, one level below `indent`.
  std::string toPrettyString(uint32_t indent = 0) const;

protected:
  Field byVersion(Field inVersion0, Field later) const { return getVersion() ? later : inVersion0; }
  bool hasFlag(uint32_t flag) const { return getFlags() & flag; }
};

/// A box whose payload is a sequence of boxes. Every walk ends at the first child that does not lie
/// wholly inside it.
class containerBox : public Box {
public:
  containerBox() = default;
  explicit containerBox(Viewed viewed) : Box(viewed) {}

  /// A child too short for its own header is counted, as the last one.
  uint32_t getContentCount() const;

  /// As `getBox`: at the count (or past it, if forced) an owned container gains a placeholder.
  Box &getContent(uint32_t index, bool force = false);

  /// Replaces or appends a child; placeholders fill any gap before it.
  void setContent(const Box &child, uint32_t index);
  void append(const Box &child) { setContent(child, getContentCount()); }

  /// The first child of a type, or the not-found box.
  Box getChild(const char *type) const;
  std::deque<Box> getChildren(const char *type) const { return childrenAs<Box>(type); }

  template <class T>
  T getChild() const {
    return getChild(T::kType).template as<T>();
  }

  template <class T>
  std::deque<T> getChildren() const {
    return childrenAs<T>(T::kType);
  }

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  /// The index of the first child of a type from `index` on; where there is none, no box starts at the result.
  size_t findChild(const char *type, size_t index = 0) const;

  template <class T>
  std::deque<T> childrenAs(const char *type) const {
    std::deque<T> children;
    for (size_t at = findChild(type); const uint64_t size = getBoxLen(at); at = findChild(type, at + size)) {
      children.push_back(boxAt(at).as<T>());
    }
    return children;
  }
};

/// A container whose children follow a version and flags.
class containerFullBox : public fullBox {
public:
  containerFullBox() = default;
  explicit containerFullBox(Viewed viewed) : fullBox(viewed) {}

  uint32_t getContentCount() const;
  Box &getContent(uint32_t index);
  void setContent(const Box &child, uint32_t index);
  std::string toPrettyCFBString(uint32_t indent, const std::string &name) const;

private:
  static constexpr size_t kFirstChild = 4;
};

/// A full box with an entry count, followed by that many boxes.
class BoxList : public fullBox {
public:
  BoxList() { setEntryCount(0); }
  explicit BoxList(Viewed viewed) : fullBox(viewed) {}

  MP4_FIELD(uint32_t, EntryCount, u32(4))

  /// The not-found box at or past the count.
  Box getEntry(size_t index) const;

  /// Replaces or appends an entry; placeholders fill any gap before it.
  void setEntry(const Box &entry, size_t index);

protected:
  std::string toPrettyListString(uint32_t indent, std::string_view title) const;

private:
  static constexpr size_t kFirstEntry = 8;
};

} // namespace MP4
