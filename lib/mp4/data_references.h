// The boxes that say in which file a track's media lies.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

class URL : public BoxOf<"url ", fullBox> {
public:
  using BoxOf::BoxOf;
  URL() { setFlags(0); }

  /// The flag for media in the same file, which needs no location.
  static constexpr uint32_t kSelfContained = 1;

  std::string getLocation() const { return std::string(textAt(4)); }
  void setLocation(std::string_view location) { setString(location, 4); }

  std::string toPrettyString(uint32_t indent = 0) const;
};

class URN : public BoxOf<"urn ", fullBox> {
public:
  using BoxOf::BoxOf;
  URN() { setFlags(0); }

  std::string getName() const { return std::string(textAt(4)); }
  void setName(std::string_view name) { setString(name, 4); }
  std::string getLocation() const { return std::string(textAt(locationOffset())); }
  void setLocation(std::string_view location) { setString(location, locationOffset()); }

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  size_t locationOffset() const { return 4 + getStringLen(4) + 1; }
};

class DREF : public BoxOf<"dref", BoxList> {
public:
  using BoxOf::BoxOf;
  /// With one entry, for media in the same file.
  DREF();

  void setDataEntry(const fullBox &entry, size_t index) { setEntry(entry, index); }
  /// An empty box at or past the count.
  Box getDataEntry(size_t index) const { return index < getEntryCount() ? getEntry(index) : Box(); }

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
