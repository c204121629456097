/*
 * Builds a fresh video header and renders the media headers as diagnostic text. Each printout
 * opens through `Printout::ofFullBox` with title, size, version and flags, then adds whatever
 * fields the class has beyond those.
 */
#include "mp4/media_headers.h"

#include "mp4/printout.h"

namespace MP4 {

VMHD::VMHD(uint32_t version, uint32_t flags) {
  // Two bytes of mode and three 2-byte colours follow the 4 bytes of version and flags: 4 + 2 + 6
  // = 12.
  growTo(12);
  setVersion(static_cast<uint8_t>(version));
  setFlags(flags);
}

std::string VMHD::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[vmhd] Video Media Header Box")
      .field("GraphicsMode", getGraphicsMode())
      .field("OpColor", commaList(getOpColorCount(), [&](size_t i) { return getOpColor(i); }))
      .str();
}

std::string SMHD::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[smhd] Sound Media Header Box").field("Balance", getBalance()).str();
}

std::string HMHD::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[hmhd] Hint Media Header Box")
      .field("MaxPDUSize", getMaxPDUSize())
      .field("AvgPDUSize", getAvgPDUSize())
      .field("MaxBitRate", getMaxBitRate())
      .field("AvgBitRate", getAvgBitRate())
      .str();
}

std::string NMHD::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[nmhd] Null Media Header Box").str();
}

} // namespace MP4
