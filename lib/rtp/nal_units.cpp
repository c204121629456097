/*
 * Recognises H.264 parameter sets by type and size, packs a pair of them into an avcC payload, and
 * keeps a bounded collection of H.265 sets.
 */
#include "rtp/nal_units.h"

#include "base/log.h"
#include "codec/h265.h"
#include "mp4/avcc.h"

namespace RTP {
namespace {

constexpr size_t kLargestParameterSet = 8192;
constexpr size_t kMostHevcSetsOfOneType = 64;

bool isAvcSet(std::string_view unit, AvcType type, size_t leastSize) {
  // The size is tested first because an empty unit has no unit[0].
  return unit.size() >= leastSize && unit.size() <= kLargestParameterSet && avcType(unit[0]) == type;
}

} // namespace

bool isAvcSps(std::string_view unit) { return isAvcSet(unit, kAvcSps, 4); }

bool isAvcPps(std::string_view unit) { return isAvcSet(unit, kAvcPps, 2); }

std::string makeAvcc(std::string_view sps, std::string_view pps) {
  MP4::AVCC record;
  record.setVersion(1);
  // Profile, compatibility flags and level are the three bytes after the NAL header, hence the
  // least SPS size of 4.
  record.setProfile(static_cast<uint8_t>(sps[1]));
  record.setCompatibleProfiles(static_cast<uint8_t>(sps[2]));
  record.setLevel(static_cast<uint8_t>(sps[3]));
  record.setSPSCount(1);
  record.setSPS(sps);
  record.setPPSCount(1);
  record.setPPS(pps);
  return std::string(record.payloadBytes());
}

void addHevcParameterSet(h265::initData &sets, const std::string &unit) {
  if (unit.size() > kLargestParameterSet) {
    VESK_LOG(Warn, "Ignoring oversized parameter set! (%zub)", unit.size());
    return;
  }
  sets.addUnit(unit);
  h265::initData kept;
  for (const auto *ofOneType : {&sets.getVPS(), &sets.getSPS(), &sets.getPPS()}) {
    // A type with more than 64 sets is left out of the rebuilt collection; adding the unit again
    // below makes it the first of its type.
    if (ofOneType->size() > kMostHevcSetsOfOneType) continue;
    for (const std::string &set : *ofOneType) kept.addUnit(set);
  }
  kept.addUnit(unit);
  sets = std::move(kept);
}

} // namespace RTP
