// H.265 parameter sets to and from the hvcC record.
#include "base/byte_reader.h"
#include "codec/h265_walk.h"
#include "mp4/hvcc.h"

#include <algorithm>

namespace h265 {
namespace {

void mergeProfile(MP4::HVCC &record, const metaInfo &set) {
  // No parameter set leaves all three at 0.
  const bool isFirst =
      !record.getGeneralProfileIdc() && !record.getGeneralProfileCompatibilityFlags() && !record.getGeneralLevelIdc();
  uint32_t compatibility = set.general_profile_compatibility_flags;
  uint64_t constraints = Util::ByteReader(set.general_constraint_indicator_flags, 6).bigEndian(6).value_or(0);
  if (!isFirst) {
    compatibility &= record.getGeneralProfileCompatibilityFlags();
    constraints &= record.getGeneralConstraintIndicatorFlags();
  }
  const bool raisesTier = set.general_tier_flag && !record.getGeneralTierFlag();

  record.setGeneralProfileSpace(set.general_profile_space);
  record.setGeneralProfileIdc(std::max(record.getGeneralProfileIdc(), set.general_profile_idc));
  record.setGeneralProfileCompatibilityFlags(compatibility);
  record.setGeneralConstraintIndicatorFlags(constraints);
  record.setGeneralLevelIdc(raisesTier ? set.general_level_idc
                                       : std::max(record.getGeneralLevelIdc(), set.general_level_idc));
  if (raisesTier) record.setGeneralTierFlag(1);
}

void mergeLayersAndProfile(MP4::HVCC &record, const SetSummary &set) {
  record.setNumberOfTemporalLayers(
      std::max(record.getNumberOfTemporalLayers(), static_cast<uint8_t>(set.maxSubLayersMinus1 + 1)));
  mergeProfile(record, set.meta);
}

void mergeSpatialSegmentation(MP4::HVCC &record, uint16_t idc) {
  const uint16_t held = record.getMinSpatialSegmentationIdc();
  // Its reserved bits are set once the field has been written.
  const bool written = record.payload()[13] != 0;
  record.setMinSpatialSegmentationIdc(written ? std::min(held, idc) : idc);
}

} // namespace

initData::initData(const std::string &hvcc) {
  MP4::HVCC record;
  record.setPayload(hvcc);
  for (const MP4::HVCCArrayEntry &array : record.getArrays()) {
    nalUnits[array.nalUnitType].insert(array.units.begin(), array.units.end());
  }
}

std::string initData::generateHVCC() const {
  MP4::HVCC record;
  record.setConfigurationVersion(1);
  record.setParallelismType(0);
  for (const std::string &vps : getVPS()) vpsUnit(vps).updateHVCC(record);
  for (const std::string &sps : getSPS()) spsUnit(sps).updateHVCC(record);

  std::deque<MP4::HVCCArrayEntry> arrays;
  for (const UnitType type : {kVps, kSps, kPps}) {
    const auto &units = unitsOfType(type);
    arrays.push_back({false, type, {units.begin(), units.end()}});
  }
  record.setArrays(arrays);
  record.setLengthSizeMinus1(3);
  return {record.payload(), record.payloadSize()};
}

void vpsUnit::updateHVCC(MP4::HVCC &record) const {
  mergeLayersAndProfile(record, Walk::summarise(data, &Walk::videoParameterSet));
}

void spsUnit::updateHVCC(MP4::HVCC &record) const {
  const SetSummary set = Walk::summarise(data, &Walk::sequenceParameterSet);
  mergeLayersAndProfile(record, set);
  record.setTemporalIdNested(set.temporalIdNested);
  record.setChromaFormat(static_cast<uint8_t>(set.chromaFormat));
  record.setBitDepthLumaMinus8(static_cast<uint8_t>(set.bitDepthLumaMinus8));
  record.setBitDepthChromaMinus8(static_cast<uint8_t>(set.bitDepthChromaMinus8));
  if (set.minSpatialSegmentation) mergeSpatialSegmentation(record, static_cast<uint16_t>(*set.minSpatialSegmentation));
}

void updateProfileTierLevel(Utils::bitstream &bits, MP4::HVCC &record, uint32_t maxSubLayersMinus1) {
  metaInfo set;
  profileTierLevel(bits, maxSubLayersMinus1, set);
  mergeProfile(record, set);
}

} // namespace h265
