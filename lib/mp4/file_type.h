// The boxes that open a file or a segment and name the standards it follows.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

/// Brands and the minor version are four bytes each, which need no terminator.
class FTYP : public BoxOf<"ftyp"> {
public:
  using BoxOf::BoxOf;
  /// With the library's own brands, or empty.
  explicit FTYP(bool fill = true);

  void setMajorBrand(const char *brand) { overwrite(0, {brand, 4}); }
  void setMinorVersion(const char *version) { overwrite(4, {version, 4}); }
  void setCompatibleBrands(const char *brand, size_t index) { overwrite(kFirstBrand + 4 * index, {brand, 4}); }

  std::string getMajorBrand() const { return get<std::string>(raw(0, 4)); }
  /// Both are empty for a minor version of zero.
  std::string getMinorVersion() const;
  std::string getMinorVersionHex() const;
  size_t getCompatibleBrandsCount() const { return entriesHeld(SIZE_MAX, kFirstBrand, 4); }
  /// Empty at or past the count.
  std::string getCompatibleBrands(size_t index) const;

  std::string toPrettyString(uint32_t indent = 0) const;

protected:
  std::string printBrands(uint32_t indent, std::string_view title, std::string_view minorVersion) const;

private:
  static constexpr size_t kFirstBrand = 8;
};

class STYP : public BoxOf<"styp", FTYP> {
public:
  using BoxOf::BoxOf;
  explicit STYP(bool fill = true);

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
