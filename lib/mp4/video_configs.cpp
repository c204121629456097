#include "mp4/video_configs.h"

#include "mp4/printout.h"

namespace MP4 {
namespace {

/// By high_bitdepth and twelve_bit.
constexpr const char *kAv1BitDepths[] = {"8", "Unknown", "10", "12"};
/// By monochrome, chroma_subsampling_x and chroma_subsampling_y.
constexpr const char *kAv1Subsamplings[] = {"YUV 4:4:4", "Unknown", "YUV 4:2:2", "YUV 4:2:0",
                                            "Unknown",   "Unknown", "Unknown",   "Monochrome 4:0:0"};
constexpr const char *kAv1ChromaPositions[] = {"Unknown", "Vertical", "Co-located", "Reserved"};

struct VpField {
  const char *label;
  Field place;
  int initially;
};
constexpr VpField kVpFields[] = {
    {"Profile", u8(4), 0},
    {"Level", u8(5), 0},
    {"Bit depth", u8(6).bits(7, 4), 8},
    {"Chroma subsampling", u8(6).bits(3, 1), 0},
    {"Full range", u8(6).bit(0), 0},
    {"Colour primaries", u8(7), 2},
    {"Transfer characteristics", u8(8), 2},
    {"Matrix coefficients", u8(9), 2},
    {"Initialization data size", u16(10), 0},
};

} // namespace

std::string AV1C::toPrettyString(uint32_t indent) const {
  return Printout(*this, indent, "[av1C] AV1 Init Data")
      .field("Marker", get<int>(u8(0).bit(7)))
      .field("Version", get<int>(u8(0).bits(6, 0)))
      .field("Profile", get<int>(u8(1).bits(7, 5)))
      .field("Level", get<int>(u8(1).bits(4, 0)))
      .field("Tier", get<int>(u8(2).bit(7)))
      .field("Bit depth", kAv1BitDepths[get<int>(u8(2).bits(6, 5))])
      .field("Subsampling format", kAv1Subsamplings[get<int>(u8(2).bits(4, 2))])
      .field("Subsampling position", kAv1ChromaPositions[get<int>(u8(2).bits(1, 0))])
      .field("Initial presentation delay", get<bool>(u8(3).bit(4)) ? get<int>(u8(3).bits(3, 0)) + 1 : 0)
      .line(payloadBytes(4).size(), "b of OBU initialization data")
      .str();
}

VPCC::VPCC() {
  setVersion(1);
  for (const auto &field : kVpFields) set(field.place, field.initially);
}

std::string VPCC::toPrettyString(uint32_t indent) const {
  Printout out = Printout::ofFullBox(*this, indent, "[vpcC] VP Init Data");
  for (const auto &field : kVpFields) out.field(field.label, get<int>(field.place));
  return out.str();
}

} // namespace MP4
