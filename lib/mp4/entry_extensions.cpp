/*
 * Prints the small boxes of a sample entry and fills in a new PASP; each printout is a chain on
 * one Printout that ends in its text.
 */
#include "mp4/entry_extensions.h"

#include "mp4/printout.h"

namespace MP4 {

std::string CLAP::toPrettyString(uint32_t indent) const {
  // In a const method the const getters are chosen, so a box that is too short prints zeros and is
  // not extended by being printed.
  return Printout(*this, indent, "[clap] Clean Aperture Box")
      .field("CleanApertureWidthN", getCleanApertureWidthN())
      .field("CleanApertureWidthD", getCleanApertureWidthD())
      .field("CleanApertureHeightN", getCleanApertureHeightN())
      .field("CleanApertureHeightD", getCleanApertureHeightD())
      .field("HorizOffN", getHorizOffN())
      .field("HorizOffD", getHorizOffD())
      .field("VertOffN", getVertOffN())
      .field("VertOffD", getVertOffD())
      .str();
}

// Only the ratio of the two counts: the default 1 and 1 means square pixels, 4 and 3 a pixel wider
// than it is high.
PASP::PASP(uint32_t hSpacing, uint32_t vSpacing) {
  setHSpacing(hSpacing);
  setVSpacing(vSpacing);
}

std::string PASP::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[pasp] Pixel Aspect Ratio Box")
      .field("HSpacing", getHSpacing())
      .field("VSpacing", getVSpacing())
      .str();
}

std::string FIEL::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[fiel] Field Order Box").field("Total", getTotal()).field("Order", getOrder()).str();
}

std::string BTRT::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[btrt] Bit Rate Box")
      .field("DecodingBufferSize", getDecodingBufferSize())
      .field("MaxBitrate", getMaxBitrate())
      .field("AverageBitrate", getAverageBitrate())
      .str();
}

} // namespace MP4
