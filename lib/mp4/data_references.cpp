/*
 * Prints the data reference boxes and gives a new DREF its default entry.
 */
#include "mp4/data_references.h"

#include "mp4/printout.h"

namespace MP4 {

std::string URL::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[url ] URL Box").field("Location", getLocation()).str();
}

std::string URN::toPrettyString(uint32_t indent) const {
  return Printout::ofFullBox(*this, indent, "[urn ] URN Box")
      .field("Name", getName())
      .field("Location", getLocation())
      .str();
}

DREF::DREF() {
  URL url;
  url.setFlags(URL::kSelfContained);
  // BoxList starts with a count of 0, so storing at index 0 appends the entry and raises the count
  // to 1.
  setDataEntry(url, 0);
}

std::string DREF::toPrettyString(uint32_t indent) const {
  return toPrettyListString(indent, "[dref] Data Reference Box");
}

} // namespace MP4
