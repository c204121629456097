// The readable names of H.264 profiles, levels and sample formats.
#include "codec/h264_syntax.h"
#include "codec/name_table.h"

namespace h264 {
namespace {

// Turns the numeric codes of a parameter set into display names by table lookup. Profile and level
// need more than their own number, as constraint flags change what some codes mean, so those
// methods check the flags around the lookup.
constexpr Codec::Name kProfiles[] = {{44, "CAVLC 4:4:4 Intra"}, {66, "Baseline"},   {77, "Main"},
                                     {88, "Extended"},          {100, "High"},      {110, "High-10"},
                                     {122, "High-4:2:2"},       {244, "High-4:4:4"}};
constexpr Codec::Name kIntraProfiles[] = {{110, "High-10 Intra"}, {122, "High-4:2:2 Intra"}, {244, "High-4:4:4 Intra"}};
constexpr Codec::Name kLevels[] = {{9, "1b"},   {10, "1"},   {11, "1.1"}, {12, "1.2"}, {13, "1.3"},
                                   {20, "2"},   {21, "2.1"}, {22, "2.2"}, {30, "3"},   {31, "3.1"},
                                   {32, "3.2"}, {40, "4"},   {41, "4.1"}, {42, "4.2"}, {50, "5"},
                                   {51, "5.1"}, {52, "5.2"}, {60, "6"},   {61, "6.1"}, {62, "6.2"}};
constexpr Codec::Name kChromaFormats[] = {
    {0, "4:0:0 (Monochrome)"}, {1, "4:2:0 (Quarter chroma)"}, {2, "4:2:2 (Half chroma)"}, {3, "4:4:4 (Full chroma)"}};
constexpr Codec::Name kVideoFormats[] = {{0, "Component"}, {1, "PAL"}, {2, "NTSC"},
                                         {3, "SECAM"},     {4, "MAC"}, {5, "Unspecified"}};

} // namespace

// The intra table is consulted only with constraint_set3_flag, and falls back to the plain name:
// 110 gives "High-10 Intra" with the flag and "High-10" without, while 100 stays "High" either
// way.
const char *SpsFields::profile() const {
  if (profile_idc == 66 && constraint_set1_flag) {
    return "Constrained baseline";
  }
  const char *plain = Codec::nameOf(profile_idc, kProfiles);
  return constraint_set3_flag ? Codec::nameOf(profile_idc, kIntraProfiles, plain) : plain;
}

// Level 1b has two codings: 9, or 11 together with constraint_set3_flag.
const char *SpsFields::level() const {
  return level_idc == 11 && constraint_set3_flag ? "1b" : Codec::nameOf(level_idc, kLevels);
}

const char *SpsFields::chroma() const { return Codec::nameOf(chroma_format_idc, kChromaFormats); }

// Keeps the number in front of the name, as in "1 = 4:2:0 (Quarter chroma)".
std::string syntax::describeChromaFormat(uint64_t idc) {
  return std::to_string(idc) + " = " + Codec::nameOf(idc, kChromaFormats);
}

std::string syntax::describeVideoFormat(uint64_t format) { return Codec::nameOf(format, kVideoFormats); }

} // namespace h264
