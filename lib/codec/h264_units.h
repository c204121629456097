// H.264 NAL units parsed into the syntax elements of ITU-T H.264, to print or to write anew.
// Parsing never fails: past the end of a unit, fixed-width fields read 0 and ue(v) all ones.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Utils {
class bitstream;
class bitWriter;
} // namespace Utils

namespace h264 {

/// Values of nal_unit_type.
enum UnitType : uint8_t { kSlice = 1, kIdrSlice = 5, kSei = 6, kSps = 7, kPps = 8, kAuxSlice = 19 };

constexpr uint8_t unitType(uint8_t headerByte) { return headerByte & 0x1F; }

class nalUnit {
public:
  nalUnit(const char *data, size_t len) : payload(data, data + len) {}
  virtual ~nalUnit() = default;
  virtual void toPrettyString(std::ostream &out) const;
  /// The whole unit written from its fields; empty when they do not hold all that it says.
  virtual std::string generate() const { return {}; }
  virtual void setSPSNumber(size_t) {}
  virtual void setPPSNumber(size_t) {}

  uint8_t type() const { return payload.empty() ? 0 : unitType(payload[0]); }

  std::string payload; ///< The whole unit as it was given.
};

/// Video usability information. HRD structures are not read, so what follows them is unreliable.
struct vui_parameters {
  vui_parameters() = default;
  explicit vui_parameters(Utils::bitstream &bits);
  void generate(Utils::bitWriter &out) const;
  void toPrettyString(std::ostream &out, size_t indent = 0) const;

  bool aspect_ratio_info_present_flag = false;
  uint8_t aspect_ratio_idc = 0;
  uint16_t sar_width = 0, sar_height = 0;
  bool overscan_info_present_flag = false;
  bool overscan_appropriate_flag = false;
  bool video_signal_type_present_flag = false;
  uint8_t video_format = 0;
  bool video_full_range_flag = false;
  bool colour_description_present_flag = false;
  uint8_t colour_primaries = 0, transfer_characteristics = 0, matrix_coefficients = 0;
  bool chroma_loc_info_present_flag = false;
  uint64_t chroma_sample_loc_type_top_field = 0, chroma_sample_loc_type_bottom_field = 0;
  bool timing_info_present_flag = false;
  uint32_t num_units_in_tick = 0, time_scale = 0;
  bool fixed_frame_rate_flag = false;
  bool nal_hrd_parameters_present_flag = false;
  bool vcl_hrd_parameters_present_flag = false;
  bool low_delay_hrd_flag = false;
  bool pic_struct_present_flag = false;
  bool bitstream_restriction_flag = false;
  bool motion_vectors_over_pic_boundaries_flag = false;
  uint64_t max_bytes_per_pic_denom = 0, max_bits_per_mb_denom = 0;
  uint64_t log2_max_mv_length_horizontal = 0, log2_max_mv_length_vertical = 0;
  uint64_t num_reorder_frames = 0, max_dec_frame_buffering = 0;
  double fps = 0; ///< 0 without usable timing information.
};

/// The scaling matrix of an SPS or a PPS. An absent list is empty.
struct ScalingLists {
  /// Reads one scaling_list() of `count` values.
  static void scalingList(uint64_t *list, size_t count, bool &useDefault, Utils::bitstream &bits);

  std::array<std::vector<uint64_t>, 6> ScalingList4x4, ScalingList8x8;
  std::array<bool, 6> UseDefaultScalingMatrix4x4Flag{}, UseDefaultScalingMatrix8x8Flag{};
  uint64_t scalingListCount = 0, scalingList4x4Count = 0, scalingList8x8Count = 0;
};

/// The syntax elements of a sequence parameter set, and the variables derived from them.
struct SpsFields : ScalingLists {
  const char *profile() const;
  const char *level() const;
  const char *chroma() const;

  uint8_t profile_idc = 0;
  bool constraint_set0_flag = false, constraint_set1_flag = false, constraint_set2_flag = false;
  bool constraint_set3_flag = false, constraint_set4_flag = false, constraint_set5_flag = false;
  uint8_t level_idc = 0;
  uint64_t seq_parameter_set_id = 0;
  uint64_t chroma_format_idc = 1;
  bool separate_colour_plane_flag = false;
  uint64_t bit_depth_luma_minus8 = 0, bit_depth_chroma_minus8 = 0;
  bool qpprime_y_zero_transform_bypass_flag = false;
  bool seq_scaling_matrix_present_flag = false;
  std::array<bool, 12> seq_scaling_list_present_flag{};
  uint64_t log2_max_frame_num_minus4 = 0;
  uint64_t pic_order_cnt_type = 0;
  uint64_t log2_max_pic_order_cnt_lsb_minus4 = 0;
  uint64_t max_num_ref_frames = 0;
  bool gaps_in_frame_num_value_allowed_flag = false;
  uint64_t pic_width_in_mbs_minus1 = 0, pic_height_in_map_units_minus1 = 0;
  bool frame_mbs_only_flag = false;
  bool mb_adaptive_frame_field_flag = false;
  bool direct_8x8_inference_flag = false;
  bool frame_cropping_flag = false;
  uint64_t frame_crop_left_offset = 0, frame_crop_right_offset = 0;
  uint64_t frame_crop_top_offset = 0, frame_crop_bottom_offset = 0;
  bool vui_parameters_present_flag = false;
  vui_parameters vuiParameters;

  // Chroma and bit depth variables stay 0 for the profiles that carry no chroma_format_idc.
  uint8_t SubWidthC = 0, SubHeightC = 0, MbWidthC = 0, MbHeightC = 0;
  uint64_t BitDepth_Y = 0, QpBdOffset_Y = 0, BitDepth_C = 0, QpBdOffset_C = 0, RawMbBits = 0;
  uint64_t MaxFrameNum = 0, MaxPicOrderCntLsb = 0;
  uint64_t PicWidthInMbs = 0, PicWidthInSamples_L = 0, PicWidthInSamples_C = 0;
  uint64_t PicHeightInMapUnits = 0, PicSizeInMapUnits = 0, FrameHeightInMbs = 0;
};

/// A sequence parameter set. The parse stops at a pic_order_cnt_type of 1.
class spsUnit : public nalUnit, public SpsFields {
public:
  spsUnit(const char *data, size_t len);
  void toPrettyString(std::ostream &out) const override;
  std::string generate() const override;
  /// Turns id 0 into 16, whatever the argument: that takes exactly one more byte of payload.
  void setSPSNumber(size_t) override;

private:
  bool wholeUnitParsed = false;
};

/// A picture parameter set. The parse stops at slice groups.
class ppsUnit : public nalUnit, public ScalingLists {
public:
  /// `chromaFormatIdc` is that of the SPS; any value but 3 (4:4:4) reads the same way.
  ppsUnit(const char *data, size_t len, uint8_t chromaFormatIdc = 0);
  void toPrettyString(std::ostream &out) const override;
  std::string generate() const override;
  /// In the PPS with id 16, turns SPS id 0 into 16, whatever the argument.
  void setSPSNumber(size_t) override;
  /// Sets the field for `generate` and leaves the payload alone.
  void setPPSNumber(size_t id) override { pic_parameter_set_id = id; }

  uint64_t pic_parameter_set_id = 0;
  uint64_t seq_parameter_set_id = 0;
  bool entropy_coding_mode_flag = false;
  bool bottom_field_pic_order_in_frame_present_flag = false;
  uint64_t num_slice_groups_minus1 = 0;
  uint64_t num_ref_idx_l0_default_active_minus1 = 0, num_ref_idx_l1_default_active_minus1 = 0;
  bool weighted_pred_flag = false;
  uint8_t weighted_bipred_idc = 0;
  int64_t pic_init_qp_minus26 = 0, pic_init_qs_minus26 = 0, chroma_qp_index_offset = 0;
  bool deblocking_filter_control_present_flag = false;
  bool constrained_intra_pred_flag = false;
  bool redundant_pic_cnt_present_flag = false;
  bool transform_8x8_mode_flag = false;
  bool pic_scaling_matrix_present_flag = false;
  std::array<bool, 12> pic_scaling_list_present_flag{};
  int64_t second_chroma_qp_index_offset = 0;
  bool extensionPresent = false; ///< The fields from transform_8x8_mode_flag on were read.

private:
  friend bool ppsValidate(const char *data, size_t len);

  bool plausible = false;
  bool wholeUnitParsed = false;
};

/// A coded slice, of which only the first three header fields are read.
class codedSliceUnit : public nalUnit {
public:
  codedSliceUnit(const char *data, size_t len);
  void toPrettyString(std::ostream &out) const override;
  /// Turns PPS id 0 into 16 in the payload, whatever the argument. The field stays 0.
  void setPPSNumber(size_t) override;

  uint64_t first_mb_in_slice = 0;
  uint64_t slice_type = 0;
  uint64_t pic_parameter_set_id = 0;
};

/// Supplemental enhancement information, decoded only when it is printed.
class seiUnit : public nalUnit {
public:
  using nalUnit::nalUnit;
  void toPrettyString(std::ostream &out) const override;
};

/// True when the PPS has no slice groups and is not cut short.
bool ppsValidate(const char *data, size_t len);

/// True when more than the trailing bits is left. The position does not change.
bool more_rbsp_data(Utils::bitstream &bits);

/// Cuts the unit at `offset` and advances past it; null when there is none. An Annex B unit is
/// only cut once the next start code has arrived; otherwise units have 4-byte length prefixes.
std::unique_ptr<nalUnit> nalFactory(const char *data, size_t len, size_t &offset, bool annexB = true);

/// The next unit of a file; null when there is none. Annex B units may be up to 1 MiB long.
/// Of length-prefixed units only the SPS is parsed.
std::unique_ptr<nalUnit> nalFactory(FILE *file, bool annexB = true);

} // namespace h264
