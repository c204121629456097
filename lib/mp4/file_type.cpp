/*
 * Fills and prints the brand boxes. The number of compatible brands is not stored but follows from
 * the payload's size, so adding a brand means writing just past the last one.
 */
#include "mp4/file_type.h"

#include "mp4/printout.h"

namespace MP4 {

FTYP::FTYP(bool fill) {
  if (!fill) return;
  setMajorBrand("isom");
  // Read as a big-endian number this is 0x00000200, which getMinorVersionHex gives as "00000200".
  setMinorVersion("\0\0\2\0");
  for (const char *brand : {"isom", "iso2", "avc1", "mp41", "Vesk"}) {
    // The count is taken anew for each brand, so the five land at offsets 8, 12, 16, 20 and 24.
    setCompatibleBrands(brand, getCompatibleBrandsCount());
  }
}

std::string FTYP::getMinorVersion() const { return getInt32(4) ? get<std::string>(raw(4, 4)) : ""; }

std::string FTYP::getMinorVersionHex() const {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", getInt32(4));
  return getInt32(4) ? digits : "";
}

std::string FTYP::getCompatibleBrands(size_t index) const {
  return index < getCompatibleBrandsCount() ? get<std::string>(raw(kFirstBrand + 4 * index, 4)) : "";
}

std::string FTYP::printBrands(uint32_t indent, std::string_view title, std::string_view minorVersion) const {
  Printout out(*this, indent, title);
  out.field("MajorBrand", getMajorBrand())
      .field("MinorVersion", minorVersion)
      .field("CompatibleBrands", getCompatibleBrandsCount());
  for (size_t i = 0; i < getCompatibleBrandsCount(); ++i) out.lineAt(2, "[", i, "] ", getCompatibleBrands(i));
  return out.str();
}

std::string FTYP::toPrettyString(uint32_t indent) const {
  return printBrands(indent, "[ftyp] File Type", "0x" + getMinorVersionHex());
}

STYP::STYP(bool fill) {
  // FTYP fills itself by default, so an empty box is made by dropping that payload again.
  if (!fill) setPayload({});
}

std::string STYP::toPrettyString(uint32_t indent) const {
  return printBrands(indent, "[styp] Fragment Type", getMinorVersion());
}

} // namespace MP4
