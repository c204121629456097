/*
 * Prints the fields of an "iods" box one level below its title, with the type tag and the profile
 * levels as two-digit hex and the descriptor length and OD ID as plain numbers; it changes nothing
 * in the box.
 */
#include "mp4/iods.h"

#include "mp4/printout.h"

namespace MP4 {

std::string IODS::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[iods] IODS Box")
      .atLevel(2)
      .field("IOD Type Tag", "0x", hexNumber(getIODTypeTag(), 2))
      .field("DescriptorTypeLength", getDescriptorTypeLength())
      .field("OD ID", getODID())
      .field("OD Profile Level", "0x", hexNumber(getODProfileLevel(), 2))
      .field("OD Scene Level", "0x", hexNumber(getODSceneLevel(), 2))
      .field("OD Audio Level", "0x", hexNumber(getODAudioLevel(), 2))
      .field("OD Video Level", "0x", hexNumber(getODVideoLevel(), 2))
      .field("OD Graphics Level", "0x", hexNumber(getODGraphicsLevel(), 2))
      .str();
}

} // namespace MP4
