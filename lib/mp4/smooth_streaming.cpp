/*
 * Prints the boxes of a Smooth Streaming fragment as indented text and leaves the boxes themselves
 * unchanged.
 */
#include "mp4/smooth_streaming.h"

#include "mp4/printout.h"

namespace MP4 {
namespace {

// Each table is indexed by a two-bit value, and its texts are padded to one width so that the
// columns line up from sample to sample.
constexpr const char *kRedundancy[] = {"               ", "Redundant,     ", "Not redundant, ", "Error,         "};
constexpr const char *kDependedOn[] = {"                ", "Not disposable, ", "Disposable,     ", "Error,          "};
constexpr const char *kDependsOn[] = {"            ", "Not IFrame, ", "IFrame,     ", "Error,      "};

} // namespace

std::string UUID_TrackFragmentReference::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, title("Track Fragment Reference"));
  out.field("Version", getVersion()).field("Fragments", getFragmentCount());
  // Stops at the entries that the box holds: a count of 5 with room for 2 prints 2.
  for (size_t i = 0; i < entriesHeld(getFragmentCount(), entry(0), 2 * timeSize()); ++i) {
    out.lineAt(2, "[", i, "] Time = ", getTime(i), ", Duration = ", getDuration(i));
  }
  return out.str();
}

std::string UUID_TFXD::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, title("TFXD Box"))
      .field("Version", getVersion())
      .line("Time = ", getTime())
      .line("Duration = ", getDuration())
      .str();
}

std::string SDTP::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[sdtp] Sample Dependancy Type");
  out.field("Samples", payloadBytes(4).size());
  size_t number = 0;
  for (const uint8_t value : payloadBytes(4)) {
    // The lowest bits come first: 0x24 gives 0, 1 and 2, so blanks, "Not disposable" and "IFrame".
    out.lineAt(2, "[", ++number, "] = ", kRedundancy[value & 3], kDependedOn[value >> 2 & 3],
               kDependsOn[value >> 4 & 3], "(", value, ")");
  }
  return out.str();
}

} // namespace MP4
