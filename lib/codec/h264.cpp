/*
 * Reads H.264 parameter sets and the avcC record that carries them, and tells key frames by their
 * first bytes. An SPS is parsed up to its timing information, cropped, and then stretched to
 * square pixels; its public fields are filled only when all of that succeeds. The avcC reader
 * walks the SPS list and then the PPS list, takes picture size and frame rate from the SPS
 * entries, and records why a record is refused.
 */
#include "codec/h264.h"

#include "base/byte_reader.h"
#include "base/log.h"
#include "codec/h264_syntax.h"

#include <optional>

namespace h264 {
namespace {

struct Size {
  uint64_t width = 0, height = 0;
};

constexpr uint64_t kLargestSide = std::numeric_limits<uint32_t>::max();

/// Passes the fields of a pic_order_cnt_type of 1; false when their count is impossible.
bool skipPictureOrderCycle(Utils::bitstream &bits) {
  // One flag and two signed offsets come before the count, and one signed offset for each counted
  // frame behind it.
  bits.skip(1);
  bits.getExpGolomb();
  bits.getExpGolomb();
  const uint64_t frames = bits.getUExpGolomb();
  if (frames > 255) {
    return false;
  }
  for (uint64_t i = 0; i < frames; ++i) {
    bits.getExpGolomb();
  }
  return true;
}

/// Reads as far as the timing information; false when the data ends before that.
bool readUpToTiming(Utils::bitstream &bits, SpsFields &sps) {
  syntax::FieldReader reader(bits);
  syntax::spsProfile(reader, sps);
  syntax::spsCoding(reader, sps);
  // These fields sit between the coding fields and the frame size, so they must be passed here for
  // the size to be read from the right bit.
  if (sps.pic_order_cnt_type == 1 && !skipPictureOrderCycle(bits)) {
    return false;
  }
  syntax::spsFrameSize(reader, sps);
  if (reader.cutShort() || !bits.size()) {
    return false;
  }
  // The flag says whether a VUI follows. Without one the SPS is complete for our purpose.
  if (!bits.get(1)) {
    return true;
  }
  // Encoders are known to cut the VUI short, which only matters once it promises timing.
  syntax::vuiUpToTiming(reader, sps.vuiParameters);
  return !(sps.vuiParameters.timing_info_present_flag && reader.cutShort());
}

/// The picture within the crop window; nothing when that leaves no picture.
std::optional<Size> croppedSize(const SpsFields &sps) {
  // A code can hold 64 bits, with which the arithmetic on sizes would wrap.
  if (std::max({sps.pic_width_in_mbs_minus1, sps.pic_height_in_map_units_minus1, sps.frame_crop_left_offset,
                sps.frame_crop_right_offset, sps.frame_crop_top_offset, sps.frame_crop_bottom_offset}) > kLargestSide) {
    return std::nullopt;
  }
  const syntax::Subsampling chroma = syntax::subsampling(sps);
  const uint64_t unitX = std::max<uint64_t>(chroma.x, 1);
  // Crop offsets count in chroma samples, and vertically in twice that when the stream may hold
  // fields. 1080 lines are coded as 1088: with 4:2:0 and frames only the unit is 2, and a bottom
  // offset of 4 removes 8 lines.
  const uint64_t unitY = std::max<uint64_t>(chroma.y, 1) * (sps.frame_mbs_only_flag ? 1 : 2);
  const Size coded{sps.PicWidthInSamples_L, sps.FrameHeightInMbs * 16};
  const Size crop{unitX * (sps.frame_crop_left_offset + sps.frame_crop_right_offset),
                  unitY * (sps.frame_crop_top_offset + sps.frame_crop_bottom_offset)};
  // Checked before the subtraction, which is unsigned and would wrap.
  if (crop.width >= coded.width || crop.height >= coded.height) {
    return std::nullopt;
  }
  return Size{coded.width - crop.width, coded.height - crop.height};
}

/// Widens or heightens the picture until its pixels are square.
Size stretched(Size picture, const vui_parameters &vui) {
  // Indexed by aspect_ratio_idc. 0, which means unspecified, is treated as square, and a value
  // beyond the table takes the ratio written in the VUI.
  constexpr Size kRatios[] = {{1, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33}, {24, 11}, {20, 11}, {32, 11},
                              {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
  const Size pixel =
      vui.aspect_ratio_idc < std::size(kRatios) ? kRatios[vui.aspect_ratio_idc] : Size{vui.sar_width, vui.sar_height};
  // Keeps a ratio with a zero in it from reaching the divisions below.
  if (!pixel.width || !pixel.height) {
    return picture;
  }
  // Only one side grows and neither shrinks: 720x576 with 16:11 pixels becomes 1047x576, and
  // 720x480 with 10:11 becomes 720x528.
  if (pixel.width > pixel.height) {
    return {picture.width * pixel.width / pixel.height, picture.height};
  }
  return {picture.width, picture.height * pixel.height / pixel.width};
}

/// Hands each entry of an avcC parameter set list to `use`; false, and logged, when one is cut off.
bool readEntries(Util::ByteReader &avcc, const char *kind, size_t count, auto use) {
  for (size_t i = 0; i < count; ++i) {
    // Taken before the size is read, so that both messages give the place where the entry starts.
    const size_t position = avcc.position();
    const size_t total = position + avcc.remaining();
    const auto size = avcc.bigEndian(2);
    if (!size) {
      VESK_LOG(Info, "H264 init error: %s #%zu does not fit %zub into %zub", kind, i, position, total);
      return false;
    }
    const auto entry = avcc.text(*size);
    if (!entry) {
      VESK_LOG(Info, "H264 init error: %s #%zu length %zu does not fit %zub into %zub", kind, i,
               static_cast<size_t>(*size), position, total);
      return false;
    }
    use(*entry);
  }
  return true;
}

bool isIntraSlice(const char *data, size_t len) {
  Utils::bitstream bits;
  // The two codes needed are at the very start, so a few bytes do and the rest of the slice is
  // left alone.
  syntax::loadPayload(bits, data, std::min<size_t>(len, 10));
  bits.getUExpGolomb();
  const uint64_t sliceType = bits.getUExpGolomb();
  return sliceType == 2 || sliceType == 4 || sliceType == 7 || sliceType == 9;
}

} // namespace

sequenceParameterSet::sequenceParameterSet(const char *data, size_t len) {
  Utils::bitstream bits;
  syntax::loadPayload(bits, data, len);
  SpsFields sps;
  if (!readUpToTiming(bits, sps)) {
    return;
  }
  const auto cropped = croppedSize(sps);
  if (!cropped) {
    return;
  }
  const Size shown = stretched(*cropped, sps.vuiParameters);
  // Stretching can push a side past 32 bits even when the cropped size fitted, so this has to
  // precede the casts.
  if (shown.width > kLargestSide || shown.height > kLargestSide) {
    return;
  }

  width = static_cast<uint32_t>(shown.width);
  height = static_cast<uint32_t>(shown.height);
  fps = syntax::frameRate(sps.vuiParameters);
  profile = sps.profile_idc;
  level = sps.level_idc;
  picOrderCntType = static_cast<uint8_t>(sps.pic_order_cnt_type);
  gapsInFrameNumAllowed = sps.gaps_in_frame_num_value_allowed_flag;
  frameMbsOnly = sps.frame_mbs_only_flag;
  log2MaxFrameNum = static_cast<uint16_t>(sps.log2_max_frame_num_minus4 + 4);
  // The stream holds this field only for a pic_order_cnt_type of 0.
  if (!sps.pic_order_cnt_type) {
    log2MaxPicOrderCntLsb = static_cast<uint16_t>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
  }
  maxNumRefFrames = static_cast<uint16_t>(sps.max_num_ref_frames);
  valid = true;
}

initData::initData(const char *data, size_t len) {
  // Six fixed bytes and the PPS count are the least a record can have. This also makes it sound to
  // dereference take(6) below.
  if (len < 7) {
    return;
  }
  Util::ByteReader avcc(data, len);
  const Util::Bytes header = *avcc.take(6);
  profile = header[1];
  profileCompatibility = header[2];
  level = header[3];
  // The two bits hold the size less one, so the result is 1 to 4.
  nalLengthSize = static_cast<uint8_t>((header[4] & 3) + 1);

  // An SPS that cannot be parsed is passed over without refusing the record. The frame rate is the
  // highest of all entries, while the size comes from the entry with the largest area, the later
  // one on a tie.
  const auto useSps = [this](std::string_view unit) {
    const sequenceParameterSet sps(unit.data(), unit.size());
    if (!sps) {
      return;
    }
    fps = std::max(fps, sps.fps);
    if (uint64_t{sps.width} * sps.height < uint64_t{width} * height) {
      return;
    }
    width = sps.width;
    height = sps.height;
  };
  // The upper three bits are reserved: E1 means one SPS.
  const size_t spsCount = header[5] & 0x1F;
  if (!readEntries(avcc, "SPS", spsCount, useSps)) {
    fault = "has an SPS that runs past its end";
    return;
  }
  const auto ppsCount = avcc.bigEndian(1);
  if (!ppsCount) {
    VESK_LOG(Info, "H264 init error: PPS count does not fit %zub into %zub", len, len);
    fault = "ends before its PPS count";
    return;
  }
  // PPS entries are walked only to prove that they fit.
  if (!readEntries(avcc, "PPS", *ppsCount, [](std::string_view) {})) {
    fault = "has a PPS that runs past its end";
  } else if (!spsCount || !*ppsCount) {
    // With both lists empty, the missing SPS is the one reported. Size and frame rate stay as the
    // SPS entries set them, even when a fault is recorded.
    fault = spsCount ? "holds no PPS" : "holds no SPS";
  } else {
    fault = nullptr;
    valid = true;
  }
}

bool isKeyframe(const char *data, unsigned int len) {
  constexpr char kRecoveryPoint = 6;
  if (!len) {
    return false;
  }
  switch (unitType(data[0])) {
  case kIdrSlice: return true;
  // Looks at the type of the first SEI message only; a recovery point behind another message does
  // not count.
  case kSei: return len > 1 && data[1] == kRecoveryPoint;
  // Judges by this one slice, without regard to the others of its picture.
  case kSlice: return isIntraSlice(data, len);
  default: return false;
  }
}

std::deque<nalu::nalData> analysePackets(const char *data, size_t len) { return nalu::listUnits(data, len, unitType); }

} // namespace h264
