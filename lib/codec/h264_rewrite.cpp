// Writing H.264 parameter sets from their fields, and renumbering them in place.
#include "base/log.h"
#include "codec/h264_syntax.h"
#include "codec/nal.h"

namespace h264 {
namespace {

using syntax::Label;

/// These eight bits in front of the code of 0 (a single 1) make the code of 16.
constexpr uint8_t kZeroToSixteen = 0x08;

class FieldWriter {
public:
  explicit FieldWriter(Utils::bitWriter &target) : bits(target) {}

  void u(Label, uint64_t field, size_t width) { bits.append(field, width); }
  void flag(Label, bool field) { bits.append(field, 1); }
  void ue(Label, uint64_t field) { bits.appendUExpGolomb(field); }
  void se(Label, int64_t field) { bits.appendExpGolomb(field); }
  void derived(const char *, uint64_t, uint64_t) {}
  void vui(const vui_parameters &parameters) { parameters.generate(bits); }

  void scalingMatrix(const char *label, const ScalingLists &lists, const std::array<bool, 12> &present, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      flag(label, present[i]);
      if (present[i]) {
        scalingList(syntax::listAt(lists, i), syntax::useDefaultAt(lists, i));
      }
    }
  }

private:
  /// A step to 0 ends the list: at the start it asks for the default, later it repeats a value.
  void scalingList(const std::vector<uint64_t> &list, bool useDefault) {
    size_t coded = useDefault ? 0 : list.size();
    while (coded > 1 && list[coded - 1] == list[coded - 2]) {
      --coded;
    }
    uint64_t last = 8;
    for (size_t i = 0; i < coded; ++i) {
      bits.appendExpGolomb(static_cast<int8_t>(list[i] - last));
      last = list[i];
    }
    if (coded < list.size()) {
      bits.appendExpGolomb(static_cast<int8_t>(-last));
    }
  }

  Utils::bitWriter &bits;
};

/// A unit with the header byte of `unit`, and the fields that `writeFields` gives to a writer.
std::string writeUnit(const nalUnit &unit, auto writeFields) {
  Utils::bitWriter bits;
  bits.append(static_cast<uint8_t>(unit.payload[0]), 8);
  FieldWriter writer(bits);
  writeFields(writer);
  writer.flag("rbsp_stop_one_bit", true);
  return nalu::addEmulationPrevention(bits.str());
}

} // namespace

void vui_parameters::generate(Utils::bitWriter &out) const {
  FieldWriter writer(out);
  syntax::wholeVui(writer, *this);
}

std::string spsUnit::generate() const {
  const bool needsHrd = vui_parameters_present_flag && syntax::hasHrd(vuiParameters);
  if (!wholeUnitParsed || needsHrd || pic_order_cnt_type == 1) {
    return {};
  }
  return writeUnit(*this, [this](FieldWriter &writer) {
    syntax::spsProfile(writer, *this);
    syntax::spsCoding(writer, *this);
    syntax::spsFrameSize(writer, *this);
    syntax::spsVui(writer, *this);
  });
}

std::string ppsUnit::generate() const {
  if (!wholeUnitParsed || num_slice_groups_minus1) {
    return {};
  }
  return writeUnit(*this, [this](FieldWriter &writer) { syntax::parsedPps(writer, *this); });
}

void spsUnit::setSPSNumber(size_t) {
  constexpr size_t kIdByte = 4;
  if (seq_parameter_set_id || payload.size() <= kIdByte) {
    return;
  }
  seq_parameter_set_id = 16;
  payload.insert(kIdByte, 1, kZeroToSixteen);
}

void ppsUnit::setSPSNumber(size_t) {
  if (seq_parameter_set_id || pic_parameter_set_id != 16 || payload.size() < 3) {
    return;
  }
  seq_parameter_set_id = 16;
  // The top bit of byte 2 is the last of the PPS id, and moves to the new byte.
  payload.insert(2, 1, static_cast<char>(0x80 | kZeroToSixteen >> 1));
  payload[3] &= 0x7F;
}

void codedSliceUnit::setPPSNumber(size_t) {
  if (pic_parameter_set_id) {
    return;
  }
  const size_t offset =
      Utils::bitstream::bitSizeUExpGolomb(first_mb_in_slice) + Utils::bitstream::bitSizeUExpGolomb(slice_type);
  const size_t index = 1 + offset / 8;
  const size_t shift = offset % 8;
  if (index >= payload.size()) {
    return;
  }
  VESK_LOG(Info, "Offset for this value: %zu bytes and %zu bits", offset / 8, shift);

  const size_t keepLow = size_t{0xFF} >> shift;
  const size_t keepHigh = 0xFF - keepLow;
  VESK_LOG(Info, "Bitmasks: %.2zX, %.2zX", keepHigh, keepLow);

  const auto split = static_cast<uint8_t>(payload[index]);
  const auto first = static_cast<uint8_t>((split & keepHigh) | kZeroToSixteen >> shift);
  const auto second = static_cast<uint8_t>((split & keepLow) | kZeroToSixteen << (8 - shift));
  payload.replace(index, 1, {static_cast<char>(first), static_cast<char>(second)});
  VESK_LOG(Info, "Translated %.2X to %.2X %.2X", split, first, second);
}

} // namespace h264
