// The syntax of H.264 parameter sets, stated once. Each structure is a function over a visitor:
// `FieldReader` fills the fields from bits, other visitors write them out or print them.
// Internal to the codec units.
#pragma once

#include "base/bitstream.h"
#include "codec/h264_units.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace h264::syntax {

/// What a read of ue(v) gives when the data ends first.
inline constexpr uint64_t kUnreadable = std::numeric_limits<uint64_t>::max();
// The aspect_ratio_idc that is followed by an explicit sar_width and sar_height.
inline constexpr uint8_t kExtendedSar = 255;

/// How a field is printed.
struct Label {
  // Both constructors are implicit on purpose of use: the syntax functions pass a bare string, or
  // a braced name with a limit or describer, wherever a Label is expected.
  constexpr Label(const char *text, uint64_t limit = kUnreadable) : name(text), largestValid(limit) {}
  constexpr Label(const char *text, std::string (*describer)(uint64_t)) : name(text), describe(describer) {}

  const char *name;
  // The default is the largest possible value, so no field exceeds it and none is marked invalid.
  uint64_t largestValid = kUnreadable;
  // When set, its text is printed in place of the number.
  std::string (*describe)(uint64_t value) = nullptr;
};

std::string describeChromaFormat(uint64_t idc);
std::string describeVideoFormat(uint64_t format);

/// Appends what follows a unit's header byte, without emulation prevention.
inline void loadPayload(Utils::bitstream &bits, const char *unit, size_t len) {
  // Keeps len - 1 from wrapping on an empty unit; a unit of just a header byte has nothing to
  // append.
  if (len > 1) {
    bits.appendPreventEmulation(unit + 1, len - 1);
  }
}

// The parsing visitor: it takes fields by reference and fills them from the stream. Running out of
// data does not stop a syntax function midway. It sets a flag that stays set, so callers must
// check endedCleanly or cutShort before they trust the fields.
class FieldReader {
public:
  explicit FieldReader(Utils::bitstream &source) : bits(source) {}

  // The size is compared before the read, because get consumes the bits. The value is cast to the
  // field's own type, which must be wide enough for `width` bits.
  template <class T>
  void u(Label, T &field, size_t width) {
    ranOut |= bits.size() < width;
    field = static_cast<T>(bits.get(width));
  }
  void flag(Label label, bool &field) { u(label, field, 1); }
  void ue(Label, uint64_t &field) {
    field = bits.getUExpGolomb();
    ranOut |= field == kUnreadable;
  }
  // No signed value is set aside to signal failure, so failure shows in the stream: a code takes
  // at least one bit, and an unchanged size means that nothing was read.
  void se(Label, int64_t &field) {
    const size_t before = bits.size();
    field = bits.getExpGolomb();
    ranOut |= bits.size() == before;
  }
  /// A variable that follows from the fields so far. One without a name is not printed.
  template <class T>
  void derived(const char *, T &variable, uint64_t value) {
    // The reader is the visitor that stores the computed value. Later fields and derived variables
    // build on it, so the order of calls in the syntax functions matters.
    variable = static_cast<T>(value);
  }
  void scalingMatrix(const char *, ScalingLists &lists, std::array<bool, 12> &present, size_t count);
  void vui(vui_parameters &parameters);

  /// True when every field was there and only the trailing bits are left.
  bool endedCleanly() { return !ranOut && bits.size() && !more_rbsp_data(bits); }
  // Weaker than endedCleanly: it says only that a field was missing, and nothing about data left
  // over after the last one.
  bool cutShort() const { return ranOut; }

private:
  // Borrowed, so the stream must outlive the reader.
  Utils::bitstream &bits;
  bool ranOut = false;
};

/// List `index` of a matrix, counting the 4x4 lists first, and its use-default flag.
auto &listAt(auto &lists, size_t index) {
  // Index 7 is ScalingList8x8[1]. The result is a reference, const or not as `lists` is, so
  // readers can fill the list through it.
  return index < 6 ? lists.ScalingList4x4[index] : lists.ScalingList8x8[index - 6];
}
auto &useDefaultAt(auto &lists, size_t index) {
  return index < 6 ? lists.UseDefaultScalingMatrix4x4Flag[index] : lists.UseDefaultScalingMatrix8x8Flag[index - 6];
}

// The profiles whose SPS has the chroma format, bit depth and scaling fields. The answer decides
// how the bits after the SPS id are read, so a wrong entry shifts every field behind it.
inline bool carriesChromaFormat(uint8_t profile) {
  constexpr uint8_t profiles[] = {44, 83, 86, 100, 110, 118, 122, 128, 244};
  return std::ranges::count(profiles, profile) != 0;
}

/// The luma samples per chroma sample; 0 by 0 without interleaved chroma.
struct Subsampling {
  uint8_t x = 0, y = 0;
};

inline Subsampling subsampling(const SpsFields &sps) {
  constexpr Subsampling byFormat[] = {{0, 0}, {2, 2}, {2, 1}, {1, 1}};
  // The range test comes first because the format is an unbounded ue(v) and indexes a table of
  // four. Format 1, 4:2:0, gives 2 by 2; monochrome and separately coded planes give 0 by 0.
  return sps.chroma_format_idc > 3 || sps.separate_colour_plane_flag ? Subsampling{} : byFormat[sps.chroma_format_idc];
}

// Computes 2 to the power of log2Minus4 + 4: 0 gives 16 and 12 gives 65536. From 60 on the result
// no longer fits 64 bits, and a shift by 64 or more is undefined, so those give 0.
inline uint64_t counterRange(uint64_t log2Minus4) { return log2Minus4 < 60 ? uint64_t{16} << log2Minus4 : 0; }

// A frame lasts two ticks, one for each field: a time_scale of 60000 with 1001 units gives 60000 /
// 2002, about 29.97. Zero units would divide by zero and give 0 instead.
inline double frameRate(const vui_parameters &vui) {
  return vui.num_units_in_tick ? vui.time_scale / (2.0 * vui.num_units_in_tick) : 0;
}

// As in the other syntax functions, `vui` is mutable for a reader and const for a writer or
// printer. A flag is visited before it is tested, so a reader branches on the bit it has just
// read.
void vuiAspectRatio(auto &io, auto &vui) {
  io.flag("aspect_ratio_info_present_flag", vui.aspect_ratio_info_present_flag);
  if (!vui.aspect_ratio_info_present_flag) {
    return;
  }
  io.u("aspect_ratio_idc", vui.aspect_ratio_idc, 8);
  if (vui.aspect_ratio_idc != kExtendedSar) {
    return;
  }
  io.u("sar_width", vui.sar_width, 16);
  io.u("sar_height", vui.sar_height, 16);
}

/// The VUI from overscan to chroma location, which H.265 has as well.
void vuiSignal(auto &io, auto &vui) {
  io.flag("overscan_info_present_flag", vui.overscan_info_present_flag);
  if (vui.overscan_info_present_flag) {
    io.flag("overscan_appropriate_present_flag", vui.overscan_appropriate_flag);
  }
  io.flag("video_signal_type_present_flag", vui.video_signal_type_present_flag);
  // The colour description is nested in the signal type: without the outer flag, its own flag is
  // not in the bitstream either.
  if (vui.video_signal_type_present_flag) {
    io.u({"video_format", describeVideoFormat}, vui.video_format, 3);
    io.flag("video_full_range_flag", vui.video_full_range_flag);
    io.flag("colour_description_present_flag", vui.colour_description_present_flag);
    if (vui.colour_description_present_flag) {
      io.u("colour_primaries", vui.colour_primaries, 8);
      io.u("transfer_characteristics", vui.transfer_characteristics, 8);
      io.u("matrix_coefficients", vui.matrix_coefficients, 8);
    }
  }
  io.flag("chroma_loc_info_present_flag", vui.chroma_loc_info_present_flag);
  if (vui.chroma_loc_info_present_flag) {
    io.ue("chroma_sample_loc_type_top_field", vui.chroma_sample_loc_type_top_field);
    io.ue("chroma_sample_loc_type_bottom_field", vui.chroma_sample_loc_type_bottom_field);
  }
}

// Kept apart from wholeVui so that a visit can end after the timing, which is as far as frameRate
// needs.
void vuiUpToTiming(auto &io, auto &vui) {
  vuiAspectRatio(io, vui);
  vuiSignal(io, vui);
  io.flag("timing_info_present_flag", vui.timing_info_present_flag);
  if (!vui.timing_info_present_flag) {
    return;
  }
  io.u("num_units_in_tick", vui.num_units_in_tick, 32);
  io.u("time_scale", vui.time_scale, 32);
  io.flag("fixed_frame_rate_flag", vui.fixed_frame_rate_flag);
}

// Tells whether either HRD structure is announced. wholeVui uses it for a dependent flag, and
// spsUnit::generate to refuse to write.
inline bool hasHrd(const vui_parameters &vui) {
  return vui.nal_hrd_parameters_present_flag || vui.vcl_hrd_parameters_present_flag;
}

// Visits the two HRD flags but not the structures they announce, so spsUnit::generate returns an
// empty string when either is set.
void wholeVui(auto &io, auto &vui) {
  vuiUpToTiming(io, vui);
  io.flag("nal_hrd_parameters_present_flag", vui.nal_hrd_parameters_present_flag);
  io.flag("vcl_hrd_parameters_present_flag", vui.vcl_hrd_parameters_present_flag);
  // One flag shared by both HRD kinds, present when at least one of them is.
  if (hasHrd(vui)) {
    io.flag("low_delay_hrd_flag", vui.low_delay_hrd_flag);
  }
  io.flag("pic_struct_present_flag", vui.pic_struct_present_flag);
  io.flag("bitstream_restiction_flag", vui.bitstream_restriction_flag);
  if (!vui.bitstream_restriction_flag) {
    return;
  }
  io.flag("motion_vectors_over_pic_boundaries_flag", vui.motion_vectors_over_pic_boundaries_flag);
  io.ue("max_bytes_per_pic_denom", vui.max_bytes_per_pic_denom);
  io.ue("max_bits_per_mb_denom", vui.max_bits_per_mb_denom);
  io.ue("log2_max_mv_length_horizontal", vui.log2_max_mv_length_horizontal);
  io.ue("log2_max_mv_length_vertical", vui.log2_max_mv_length_vertical);
  io.ue("num_reorder_frames", vui.num_reorder_frames);
  io.ue("max_dec_frame_buffering", vui.max_dec_frame_buffering);
}

// An SPS is these four in a row: profile, coding, frame size and VUI.

void spsProfile(auto &io, auto &sps) {
  // The three fixed bytes after the header: the profile, six flags with two reserved bits, and the
  // level. Their sizes never vary, so the SPS id begins at byte 4 of the unit, which
  // spsUnit::setSPSNumber relies on.
  io.u("profile_idc", sps.profile_idc, 8);
  // Pointers let one loop serve both mutable and const fields.
  for (auto *flag : {&sps.constraint_set0_flag, &sps.constraint_set1_flag, &sps.constraint_set2_flag,
                     &sps.constraint_set3_flag, &sps.constraint_set4_flag, &sps.constraint_set5_flag}) {
    io.flag("constraint_set_flag", *flag);
  }
  // A local, since the reader needs something to fill. A value read here is dropped, and writing
  // gives 0.
  uint8_t reserved = 0;
  io.u("reserved_zero_2bits", reserved, 2);
  io.u("level_idc", sps.level_idc, 8);
}

void spsSampleFormat(auto &io, auto &sps) {
  io.ue({"chroma_format_idc", describeChromaFormat}, sps.chroma_format_idc);
  if (sps.chroma_format_idc == 3) {
    io.flag("separate_colour_plane_flag", sps.separate_colour_plane_flag);
  }
  // Must follow separate_colour_plane_flag, which can turn 4:4:4 into 0 by 0. The macroblock sizes
  // build on these: 4:2:0 gives 16 / 2 = 8 both ways, 4:2:2 gives 8 wide and 16 high, and no
  // chroma gives 0 without dividing.
  io.derived(nullptr, sps.SubWidthC, subsampling(sps).x);
  io.derived(nullptr, sps.SubHeightC, subsampling(sps).y);
  io.derived(nullptr, sps.MbWidthC, sps.SubWidthC ? 16u / sps.SubWidthC : 0);
  io.derived(nullptr, sps.MbHeightC, sps.SubHeightC ? 16u / sps.SubHeightC : 0);
  io.ue({"bit_depth_luma_minus_8", 6}, sps.bit_depth_luma_minus8);
  io.derived("BitDepth_Y", sps.BitDepth_Y, sps.bit_depth_luma_minus8 + 8);
  io.derived("QpBdOffset_Y", sps.QpBdOffset_Y, sps.bit_depth_luma_minus8 * 6);
  io.ue({"bit_depth_chroma_minus_8", 6}, sps.bit_depth_chroma_minus8);
  io.derived("BitDepth_C", sps.BitDepth_C, sps.bit_depth_chroma_minus8 + 8);
  io.derived("QpBdOffset_C", sps.QpBdOffset_C, sps.bit_depth_chroma_minus8 * 6);
  // The size of an uncompressed macroblock: 8-bit 4:2:0 takes 256 * 8 + 2 * 8 * 8 * 8 = 3072 bits.
  io.derived("RawMbBits", sps.RawMbBits, 256 * sps.BitDepth_Y + 2 * sps.BitDepth_C * sps.MbWidthC * sps.MbHeightC);
  io.flag("qpprime_y_zero-transform_bypass_flag", sps.qpprime_y_zero_transform_bypass_flag);
  io.flag("seq_scaling_matrix_present_flag", sps.seq_scaling_matrix_present_flag);
  if (sps.seq_scaling_matrix_present_flag) {
    // Six 4x4 lists and two 8x8 lists, or six 8x8 lists in 4:4:4, where both chroma planes have
    // their own.
    io.scalingMatrix("seq_scaling_list_present_flag", sps, sps.seq_scaling_list_present_flag,
                     sps.chroma_format_idc == 3 ? 12 : 8);
  }
}

/// Ends where the fields of a pic_order_cnt_type of 1 would begin.
void spsCoding(auto &io, auto &sps) {
  io.ue({"seq_parameter_set_id", 31}, sps.seq_parameter_set_id);
  // Relies on profile_idc, so a reader must run spsProfile first. For other profiles the sample
  // format fields keep the values they had.
  if (carriesChromaFormat(sps.profile_idc)) {
    spsSampleFormat(io, sps);
  }
  io.ue({"log2_max_frame_num_minus4", 12}, sps.log2_max_frame_num_minus4);
  io.derived("MaxFrameNum", sps.MaxFrameNum, counterRange(sps.log2_max_frame_num_minus4));
  io.ue({"pic_order_cnt_type", 2}, sps.pic_order_cnt_type);
  // Type 2 has no further fields. Type 1 does, and they are not visited here, which is why
  // spsUnit::generate refuses that type.
  if (sps.pic_order_cnt_type != 0) {
    return;
  }
  io.ue({"log2_max_pic_order_cnt_lsb_minus4", 12}, sps.log2_max_pic_order_cnt_lsb_minus4);
  io.derived("MaxPicOrderCntLsb", sps.MaxPicOrderCntLsb, counterRange(sps.log2_max_pic_order_cnt_lsb_minus4));
}

void spsFrameSize(auto &io, auto &sps) {
  io.ue("max_num_ref_frames", sps.max_num_ref_frames);
  io.flag("gaps_in_frame_num_value_allowed_flag", sps.gaps_in_frame_num_value_allowed_flag);
  io.ue("pic_width_in_mbs_minus_1", sps.pic_width_in_mbs_minus1);
  // Sizes are coded less one, in macroblocks of 16 samples: 119 gives 120 macroblocks and 1920
  // luma samples.
  io.derived("PicWidthInMbs", sps.PicWidthInMbs, sps.pic_width_in_mbs_minus1 + 1);
  io.derived("PicWidthInSamples_L", sps.PicWidthInSamples_L, sps.PicWidthInMbs * 16);
  // Uses MbWidthC, so spsCoding has to come before this function.
  io.derived("PicWidthInSamples_C", sps.PicWidthInSamples_C, sps.PicWidthInMbs * sps.MbWidthC);
  io.ue("pic_height_in_map_units_minus_1", sps.pic_height_in_map_units_minus1);
  io.derived("PicHeightInMapUnits", sps.PicHeightInMapUnits, sps.pic_height_in_map_units_minus1 + 1);
  io.derived("PicSizeInMapUnits", sps.PicSizeInMapUnits, sps.PicWidthInMbs * sps.PicHeightInMapUnits);
  io.flag("frame_mbs_only_flag", sps.frame_mbs_only_flag);
  // Without frame_mbs_only_flag a map unit covers two macroblock rows: 34 units give 68 rows, or
  // 1088 lines.
  io.derived("FrameHeightInMbs", sps.FrameHeightInMbs, sps.PicHeightInMapUnits * (sps.frame_mbs_only_flag ? 1 : 2));
  if (!sps.frame_mbs_only_flag) {
    io.flag("mb_adaptive_frame_field_flag", sps.mb_adaptive_frame_field_flag);
  }
  io.flag("direct_8x8_inference_flag", sps.direct_8x8_inference_flag);
  io.flag("frame_cropping_flag", sps.frame_cropping_flag);
  if (!sps.frame_cropping_flag) {
    return;
  }
  // Kept as coded, in crop units that depend on the chroma format and on frame_mbs_only_flag
  // rather than in luma samples. The picture sizes derived above are uncropped.
  io.ue("frame_crop_left_offset", sps.frame_crop_left_offset);
  io.ue("frame_crop_right_offset", sps.frame_crop_right_offset);
  io.ue("frame_crop_top_offset", sps.frame_crop_top_offset);
  io.ue("frame_crop_bottom_offset", sps.frame_crop_bottom_offset);
}

void spsVui(auto &io, auto &sps) {
  io.flag("vui_parameter_present_flag", sps.vui_parameters_present_flag);
  if (sps.vui_parameters_present_flag) {
    // Handed to the visitor rather than visited here, so each one chooses how to treat the nested
    // structure; the printer, for one, indents it.
    io.vui(sps.vuiParameters);
  }
}

// A PPS is these three in a row: identity, defaults and, optionally, the extension.

/// Ends where slice groups would begin.
void ppsIdentity(auto &io, auto &pps) {
  io.ue({"pic_parameter_set_id", 255}, pps.pic_parameter_set_id);
  io.ue({"seq_parameter_set_id", 31}, pps.seq_parameter_set_id);
  io.flag("entropy_coding_mode_flag", pps.entropy_coding_mode_flag);
  io.flag("bottom_field_pic_order_in_frame_present_flag", pps.bottom_field_pic_order_in_frame_present_flag);
  // When this is not 0, the slice group fields come next and ppsDefaults must not be called
  // directly after: parsedPps stops here and ppsUnit::generate gives up.
  io.ue("num_slice_groups_minus1", pps.num_slice_groups_minus1);
}

void ppsDefaults(auto &io, auto &pps) {
  io.ue("num_ref_idx_10_default_active_minus1", pps.num_ref_idx_l0_default_active_minus1);
  io.ue("num_ref_idx_11_default_active_minus1", pps.num_ref_idx_l1_default_active_minus1);
  io.flag("weighted_pred_flag", pps.weighted_pred_flag);
  io.u("weighted_bipred_idc", pps.weighted_bipred_idc, 2);
  // These offsets can be negative, hence the signed codes.
  io.se("pic_init_qp_minus26", pps.pic_init_qp_minus26);
  io.se("pic_init_qs_minus26", pps.pic_init_qs_minus26);
  io.se("chroma_qp_index_offset", pps.chroma_qp_index_offset);
  io.flag("deblocking_filter_control_present_flag", pps.deblocking_filter_control_present_flag);
  io.flag("constrained_intra_pred_flag", pps.constrained_intra_pred_flag);
  io.flag("redundant_pic_cnt_present_flag", pps.redundant_pic_cnt_present_flag);
}

/// `lists8x8` is how many 8x8 scaling lists the chroma format calls for.
void ppsExtension(auto &io, auto &pps, size_t lists8x8) {
  io.flag("transform_8x8_mode_flag", pps.transform_8x8_mode_flag);
  io.flag("pic_scaling_matrix_present_flag", pps.pic_scaling_matrix_present_flag);
  if (pps.pic_scaling_matrix_present_flag) {
    // The 8x8 lists are there only when 8x8 transforms are on, so that flag has to be visited
    // first. With lists8x8 at 2 the count is 8 with the flag and 6 without.
    io.scalingMatrix("pic_scaling_matrix_present_flag", pps, pps.pic_scaling_list_present_flag,
                     6 + (pps.transform_8x8_mode_flag ? lists8x8 : 0));
  }
  io.se("second_chroma_qp_index_offset", pps.second_chroma_qp_index_offset);
}

/// A PPS that has been parsed, as far as its fields go.
void parsedPps(auto &io, const ppsUnit &pps) {
  // Takes a const unit, so it suits visitors that write or print, not the reader.
  ppsIdentity(io, pps);
  if (pps.num_slice_groups_minus1) {
    return;
  }
  ppsDefaults(io, pps);
  // No flag in the bitstream announces the extension, so the unit itself remembers whether it was
  // there. The count of 8x8 lists is stored with it, because it follows from the chroma format,
  // which a PPS does not carry.
  if (pps.extensionPresent) {
    ppsExtension(io, pps, pps.scalingList8x8Count);
  }
}

} // namespace h264::syntax
