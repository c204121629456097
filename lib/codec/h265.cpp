#include "codec/h265.h"

#include "base/bitfields.h"
#include "codec/h265_walk.h"
#include "codec/name_table.h"

namespace h265 {
namespace {

constexpr Codec::Name kUnitTypes[] = {
    {0, 1, "Trailing slice"},
    {2, 3, "TSA slice"},
    {4, 5, "STSA slice"},
    {6, 7, "Decodable leading slice"},
    {8, 9, "Skipped leading slice"},
    {16, 18, "BLA slice"},
    {19, 20, "IDR (keyframe) slice"},
    {21, "CRA slice"},
    {32, "VPS"},
    {33, "SPS"},
    {34, "PPS"},
    {35, "Access unit delimiter"},
    {36, "End of sequence"},
    {37, "End of bitstream"},
    {38, "Filler data"},
    {39, 40, "SEI"},
    {48, "RTP Aggregation Packet"},
    {49, "RTP Fragmentation Unit"},
    {50, "RTP PAyload Content Information (PACI)"},
};
constexpr Codec::Name kLevels[] = {{30, "1"},  {60, "2"},    {63, "2.1"}, {90, "3"},    {93, "3.1"},
                                   {120, "4"}, {123, "4.1"}, {150, "5"},  {153, "5.1"}, {156, "5.2"},
                                   {180, "6"}, {183, "6.1"}, {186, "6.2"}};
constexpr Codec::Name kProfiles[] = {{1, "Main"}, {2, "Main 10"}, {3, "Main Still Picture"}};

std::string listingOf(const std::string &unit, void (Walk::*structure)(), size_t indent) {
  Utils::bitstream bits;
  bits.append(unit);
  Walk walk(bits, indent);
  (walk.*structure)();
  return walk.listing;
}

} // namespace

const char *metaInfo::level() const { return Codec::nameOf(general_level_idc, kLevels); }

const char *metaInfo::profile() const {
  const char *compatible = "Unknown";
  for (const Codec::Name &profile : kProfiles) {
    if (general_profile_compatibility_flags & 0x80000000 >> profile.first) {
      compatible = profile.text;
      break;
    }
  }
  return Codec::nameOf(general_profile_idc, kProfiles, compatible);
}

void initData::addUnit(const std::string &nal) {
  if (nal.size() < 2) {
    return;
  }
  const uint8_t type = unitType(nal[0]);
  if (type >= kVps && type <= kPps) {
    nalUnits[type].insert(nal);
  }
}

void initData::addUnit(const char *prefixed) { addUnit(std::string(prefixed + 4, Bit::btohl(prefixed))); }

bool initData::haveRequired() const { return !getVPS().empty() && !getSPS().empty() && !getPPS().empty(); }

const std::set<std::string> &initData::unitsOfType(UnitType type) const {
  static const std::set<std::string> none;
  const auto units = nalUnits.find(type);
  return units == nalUnits.end() ? none : units->second;
}

metaInfo initData::getMeta() const {
  metaInfo info;
  if (!getSPS().empty()) {
    spsUnit(*getSPS().begin()).getMeta(info);
  }
  return info;
}

void spsUnit::getMeta(metaInfo &info) const { info = Walk::summarise(data, &Walk::sequenceParameterSet).meta; }

std::string vpsUnit::toPrettyString(size_t indent) const { return listingOf(data, &Walk::videoParameterSet, indent); }

std::string spsUnit::toPrettyString(size_t indent) const {
  return listingOf(data, &Walk::sequenceParameterSet, indent);
}

const char *typeToStr(uint8_t type) { return Codec::nameOf(type, kUnitTypes, "UNKNOWN"); }

bool isKeyframe(const char *nal, uint32_t len) { return len && unitType(nal[0]) >= 16 && unitType(nal[0]) <= 21; }

std::deque<nalu::nalData> analysePackets(const char *data, size_t len) { return nalu::listUnits(data, len, unitType); }

void profileTierLevel(Utils::bitstream &bits, uint32_t maxSubLayersMinus1, metaInfo &info) {
  Walk walk(bits);
  walk.found.meta = info;
  walk.profileTierLevel(maxSubLayersMinus1);
  info = walk.found.meta;
}

std::string printProfileTierLevel(Utils::bitstream &bits, uint32_t maxSubLayersMinus1, size_t indent) {
  Walk walk(bits, indent);
  walk.profileTierLevel(maxSubLayersMinus1);
  return walk.listing;
}

void skipShortTermRefPicSet(Utils::bitstream &bits, uint32_t idx, size_t numSets) {
  thread_local RefSetSizes sizes;
  Walk(bits).shortTermRefPicSet(idx, numSets, sizes);
}

std::string printShortTermRefPicSet(Utils::bitstream &bits, uint64_t idx, size_t numSets, size_t indent) {
  thread_local RefSetSizes sizes;
  Walk walk(bits, indent);
  walk.shortTermRefPicSet(idx, numSets, sizes);
  return walk.listing;
}

void skipScalingList(Utils::bitstream &bits) { Walk(bits).scalingListData(); }

void parseVuiParameters(Utils::bitstream &bits, metaInfo &info) {
  Walk walk(bits);
  if (walk.vuiUpToTiming()) {
    info.fps = walk.found.meta.fps;
  }
}

std::string printVuiParameters(Utils::bitstream &bits, size_t indent) {
  Walk walk(bits, indent);
  walk.vuiAspectRatio();
  return walk.listing;
}

} // namespace h265
