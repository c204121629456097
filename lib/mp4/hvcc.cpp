/*
 * Converts the parameter-set arrays of an H.265 configuration record between their packed form and
 * a list of NAL units, and prints the record. getArrays does the parsing for both the Annex B
 * output and the printout, so these agree on where a damaged record ends. Metadata instead comes
 * from the H.265 parser, which is given the whole payload.
 */
#include "mp4/hvcc.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "codec/h265.h"
#include "mp4/printout.h"

namespace MP4 {
namespace {

// The fixed fields fill bytes 0 to 21; the number of arrays follows.
constexpr size_t kArraysOffset = 22;
constexpr uint8_t kComplete = 0x80;
constexpr uint8_t kTypeMask = 0x3F;

} // namespace

std::deque<HVCCArrayEntry> HVCC::getArrays() const {
  std::deque<HVCCArrayEntry> arrays;
  Util::ByteReader reader(payloadBytes(kArraysOffset));
  for (size_t arraysLeft = reader.u8(); arraysLeft > 0; --arraysLeft) {
    const uint8_t kind = reader.u8();
    const uint16_t unitCount = reader.u16();
    // Checked before the array is added, so a header that is cut short leaves no entry. A unit
    // that is cut short ends the parse but keeps its array with the units read so far. The units
    // are copies and do not depend on the box afterwards.
    if (!reader.ok()) break;
    arrays.push_back({(kind & kComplete) != 0, static_cast<uint8_t>(kind & kTypeMask)});
    for (size_t i = 0; i < unitCount; ++i) {
      const auto unit = reader.lengthPrefixed(2);
      if (!unit) return arrays;
      arrays.back().units.emplace_back(Util::asText(*unit));
    }
  }
  return arrays;
}

void HVCC::setArrays(const std::deque<HVCCArrayEntry> &arrays) {
  std::string bytes;
  Util::appendBigEndian(bytes, arrays.size(), 1);
  for (const auto &array : arrays) {
    // A complete array of type 33 (SPS) is stored as 0xA1: 0x80 for completeness and 0x21 for the
    // type. The widths written here leave room for 255 arrays, 65535 units in each and 65535 bytes
    // per unit.
    Util::appendBigEndian(bytes, (array.arrayCompleteness ? kComplete : 0) | (array.nalUnitType & kTypeMask), 1);
    Util::appendBigEndian(bytes, array.units.size(), 2);
    for (const auto &unit : array.units) {
      Util::appendBigEndian(bytes, unit.size(), 2);
      bytes += unit;
    }
  }
  overwrite(kArraysOffset, bytes);
}

std::string HVCC::asAnnexB() const {
  std::string annexB;
  for (const auto &array : getArrays()) {
    // The length of 4 must be given, as the literal starts with a zero byte and would otherwise
    // count as empty.
    for (const auto &unit : array.units) annexB.append("\0\0\0\1", 4).append(unit);
  }
  return annexB;
}

h265::metaInfo HVCC::getMetaInfo() const { return h265::initData(std::string(payloadBytes())).getMeta(); }

std::string HVCC::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[hvcC] H.265 Init Data");
  // Values are printed as stored: a bit depth field of 2 means 10 bits, and a length size field of
  // 3 means 4-byte lengths.
  out.field("Configuration Version", getConfigurationVersion())
      .field("General Profile Space", getGeneralProfileSpace())
      .field("General Tier Flag", getGeneralTierFlag())
      .field("General Profile IDC", getGeneralProfileIdc())
      .field("General Profile Compatibility Flags", "0x", hexNumber(getGeneralProfileCompatibilityFlags(), 8))
      .field("General Constraint Indicator Flags", "0x", hexNumber(getGeneralConstraintIndicatorFlags(), 12))
      .field("General Level IDC", getGeneralLevelIdc())
      .field("Minimum Spatial Segmentation IDC", getMinSpatialSegmentationIdc())
      .field("Parallelism Type", getParallelismType())
      .field("Chroma Format", getChromaFormat())
      .field("Bit Depth Luma - 8", getBitDepthLumaMinus8())
      .field("Bit Depth Chroma - 8", getBitDepthChromaMinus8())
      .field("Average Framerate", getAverageFramerate())
      .field("Constant Framerate", getConstantFramerate())
      .field("Number of Temporal Layers", getNumberOfTemporalLayers())
      .field("Temporal ID Nested", getTemporalIdNested())
      .field("Length Size - 1", getLengthSizeMinus1())
      .line("Arrays:");
  for (const auto &array : getArrays()) {
    out.lineAt(2, "Array with type ", h265::typeToStr(array.nalUnitType));
    for (const auto &unit : array.units) out.lineAt(3, "Nal unit of ", unit.size(), " bytes");
  }
  return out.str();
}

} // namespace MP4
