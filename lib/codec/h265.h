// H.265: collects a track's parameter sets, builds its hvcC and reads its characteristics.
// Malformed units give wrong values, never a failure.
#pragma once

#include "codec/nal.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace MP4 {
class HVCC;
}
namespace Utils {
class bitstream;
}

namespace h265 {

/// Values of nal_unit_type.
enum UnitType : uint8_t { kVps = 32, kSps = 33, kPps = 34 };

constexpr uint8_t unitType(uint8_t firstByte) { return (firstByte >> 1) & 0x3F; }

/// What an SPS says about a stream.
struct metaInfo {
  const char *level() const;
  const char *profile() const;
  const char *tier() const { return general_tier_flag ? "High" : "Main"; }

  uint64_t width = 0;  ///< After the conformance window's crop.
  uint64_t height = 0; ///< Likewise.
  double fps = 0;      ///< 0 without usable timing information.
  uint8_t general_profile_space = 0;
  bool general_tier_flag = false;
  uint8_t general_profile_idc = 0;
  uint32_t general_profile_compatibility_flags = 0; ///< Flag 0 is the most significant bit.
  uint8_t general_constraint_indicator_flags[6] = {};
  uint8_t general_level_idc = 0;
};

/// The distinct parameter sets of one track, each type in byte order.
class initData {
public:
  initData() = default;
  /// Takes every unit of an hvcC payload.
  explicit initData(const std::string &hvcc);

  /// Keeps a VPS, SPS or PPS and ignores other units.
  void addUnit(const std::string &nal);
  /// The same for a unit behind a 4-byte length, which the caller has checked against its buffer.
  void addUnit(const char *prefixed);

  bool haveRequired() const;
  const std::set<std::string> &getVPS() const { return unitsOfType(kVps); }
  const std::set<std::string> &getSPS() const { return unitsOfType(kSps); }
  const std::set<std::string> &getPPS() const { return unitsOfType(kPps); }
  /// The hvcC payload, without a box header.
  std::string generateHVCC() const;
  /// From the first SPS; all zero without one.
  metaInfo getMeta() const;

private:
  const std::set<std::string> &unitsOfType(UnitType type) const;

  std::map<uint32_t, std::set<std::string>> nalUnits;
};

class vpsUnit {
public:
  explicit vpsUnit(const std::string &nal) : data(nalu::removeEmulationPrevention(nal)) {}
  /// Widens the record's profile, tier, level and layer count to cover this set.
  void updateHVCC(MP4::HVCC &record) const;
  std::string toPrettyString(size_t indent = 0) const;

private:
  std::string data;
};

class spsUnit {
public:
  explicit spsUnit(const std::string &nal) : data(nalu::removeEmulationPrevention(nal)) {}
  /// As for a VPS, and sets the record's chroma format and bit depths.
  void updateHVCC(MP4::HVCC &record) const;
  void getMeta(metaInfo &info) const;
  std::string toPrettyString(size_t indent = 0) const;

private:
  std::string data;
};

const char *typeToStr(uint8_t type);

/// True for a unit of a random access picture (BLA, IDR or CRA).
bool isKeyframe(const char *nal, uint32_t len);

/// The units of a frame with 4-byte length prefixes; see `nalu::listUnits`.
std::deque<nalu::nalData> analysePackets(const char *data, size_t len);

// Single syntax structures. Each takes a reader that stands at its structure and consumes it.

void profileTierLevel(Utils::bitstream &bits, uint32_t maxSubLayersMinus1, metaInfo &info);
void updateProfileTierLevel(Utils::bitstream &bits, MP4::HVCC &record, uint32_t maxSubLayersMinus1);
std::string printProfileTierLevel(Utils::bitstream &bits, uint32_t maxSubLayersMinus1, size_t indent);

/// A set may be predicted from earlier ones: walk those of one SPS from 0, on one thread.
void skipShortTermRefPicSet(Utils::bitstream &bits, uint32_t idx, size_t numSets);
std::string printShortTermRefPicSet(Utils::bitstream &bits, uint64_t idx, size_t numSets, size_t indent);

void skipScalingList(Utils::bitstream &bits);

/// Stops after the timing information.
void parseVuiParameters(Utils::bitstream &bits, metaInfo &info);
/// Stops after the aspect ratio.
std::string printVuiParameters(Utils::bitstream &bits, size_t indent);

} // namespace h265
