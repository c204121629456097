#include "codec/h264_units.h"

#include "base/log.h"
#include "codec/h264_syntax.h"

namespace h264 {

void ScalingLists::scalingList(uint64_t *list, size_t count, bool &useDefault, Utils::bitstream &bits) {
  uint8_t last = 8;
  uint8_t next = 8;
  for (size_t i = 0; i < count; ++i) {
    if (next) {
      next = static_cast<uint8_t>(last + static_cast<uint8_t>(bits.getExpGolomb()));
      useDefault = !i && !next;
    }
    if (next) {
      last = next;
    }
    list[i] = last;
  }
}

void syntax::FieldReader::scalingMatrix(const char *label, ScalingLists &lists, std::array<bool, 12> &present,
                                        size_t count) {
  lists.scalingListCount = count;
  lists.scalingList4x4Count = 6;
  lists.scalingList8x8Count = count - 6;
  for (size_t i = 0; i < count; ++i) {
    flag(label, present[i]);
    if (!present[i]) {
      continue;
    }
    auto &list = listAt(lists, i);
    list.resize(i < 6 ? 16 : 64);
    ScalingLists::scalingList(list.data(), list.size(), useDefaultAt(lists, i), bits);
  }
}

void syntax::FieldReader::vui(vui_parameters &parameters) {
  wholeVui(*this, parameters);
  parameters.fps = frameRate(parameters);
}

vui_parameters::vui_parameters(Utils::bitstream &bits) { syntax::FieldReader(bits).vui(*this); }

spsUnit::spsUnit(const char *data, size_t len) : nalUnit(data, len) {
  Utils::bitstream bits;
  syntax::loadPayload(bits, data, len);
  syntax::FieldReader reader(bits);
  syntax::spsProfile(reader, *this);
  syntax::spsCoding(reader, *this);
  if (pic_order_cnt_type == 1) {
    VESK_LOG(Warn, "picOrderCntType == 1 encountered, which has not-yet implemented parameters");
    return;
  }
  syntax::spsFrameSize(reader, *this);
  syntax::spsVui(reader, *this);
  wholeUnitParsed = type() == kSps && reader.endedCleanly();
}

ppsUnit::ppsUnit(const char *data, size_t len, uint8_t chromaFormatIdc) : nalUnit(data, len) {
  Utils::bitstream bits;
  syntax::loadPayload(bits, data, len);
  syntax::FieldReader reader(bits);
  syntax::ppsIdentity(reader, *this);
  if (num_slice_groups_minus1) {
    VESK_LOG(Warn, "num_slice_groups_minus1 > 0, unimplemented structure");
    return;
  }
  syntax::ppsDefaults(reader, *this);
  const bool defaultsWhole = !reader.cutShort();
  extensionPresent = more_rbsp_data(bits);
  if (extensionPresent) {
    syntax::ppsExtension(reader, *this, chromaFormatIdc == 3 ? 6 : 2);
  }
  // Where a scaling matrix ends depends on the chroma format, which the caller may not know.
  plausible = defaultsWhole && (pic_scaling_matrix_present_flag || !reader.cutShort());
  wholeUnitParsed = type() == kPps && reader.endedCleanly();
}

bool ppsValidate(const char *data, size_t len) { return ppsUnit(data, len).plausible; }

codedSliceUnit::codedSliceUnit(const char *data, size_t len) : nalUnit(data, len) {
  constexpr size_t kEnoughForThreeFields = 64;
  Utils::bitstream bits;
  syntax::loadPayload(bits, data, std::min(len, kEnoughForThreeFields));
  first_mb_in_slice = bits.getUExpGolomb();
  slice_type = bits.getUExpGolomb();
  pic_parameter_set_id = bits.getUExpGolomb();
}

bool more_rbsp_data(Utils::bitstream &bits) {
  const size_t start = bits.getOffset();
  size_t ones = 0;
  while (ones < 2 && bits.size()) {
    ones += bits.get(1);
  }
  bits.setOffset(start);
  return ones == 2;
}

} // namespace h264
