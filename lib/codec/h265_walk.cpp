/*
 * Passes over a VPS or SPS bit by bit in syntax order, because the position of each field depends
 * on the ones before it. The reading helpers consume bits whether or not a listing is wanted, and
 * add a line to `listing` only when `depth` holds a value, so one walk serves both uses. What is
 * kept goes into `found`, and some of it steers later steps: `maxSubLayersMinus1` must be set
 * before the sub-layer loops and the HRD parameters. Counts that drive long loops go through
 * `limited`, which uses up the data when a count is too large.
 */
#include "codec/h265_walk.h"

#include "base/log.h"
#include "codec/h264_syntax.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

namespace h265 {
namespace {

constexpr size_t kHeaderBits = 16;

// The limits of ITU-T H.265, clauses 7.4.3 and E.3.2.
constexpr uint32_t kMaxSubLayers = 8;
constexpr uint64_t kMaxLayerSets = 1024;
constexpr uint64_t kMaxShortTermSets = 64;
constexpr uint64_t kMaxLongTermPictures = 32;
constexpr uint64_t kMaxPicturesPerSet = 16;
constexpr uint64_t kMaxCpbCount = 32;
constexpr uint64_t kMaxPocBits = 16;

/// What is left of a side of the picture; 0 when the crop takes it all.
uint64_t cropped(uint64_t side, uint64_t unit, uint64_t before, uint64_t after) {
  // Comparing with `units - before` avoids a sum of two huge offsets that could wrap around. With
  // a side of 1088, a unit of 2 and offsets 0 and 4, there are 544 units and 1088 - 2 * 4 = 1080
  // is left.
  const uint64_t units = side / unit;
  return before > units || after > units - before ? 0 : side - unit * (before + after);
}

} // namespace

SetSummary Walk::summarise(const std::string &unit, void (Walk::*parameterSet)()) {
  Utils::bitstream source;
  source.append(unit);
  // The walk holds a reference to `source`, so both stay in this scope and only the summary leaves
  // it. Without an indent nothing is listed.
  Walk walk(source);
  (walk.*parameterSet)();
  return walk.found;
}

uint64_t Walk::u(const Element &element, size_t width) {
  const uint64_t value = bits.get(width);
  // `heading` would drop the line anyway; testing here saves building the strings.
  if (depth) {
    list(element, std::to_string(value));
  }
  return value;
}

uint64_t Walk::ue(const Element &element) {
  const uint64_t value = bits.getUExpGolomb();
  if (depth) {
    list(element, std::to_string(value));
  }
  return value;
}

uint64_t Walk::hex(const Element &element, size_t width, const char *prefix) {
  const uint64_t value = bits.get(width);
  // Room for a two-character prefix, the 16 digits of a 64-bit value and the terminator.
  char text[24];
  snprintf(text, sizeof text, "%s%" PRIx64, prefix, value);
  list(element, text);
  return value;
}

void Walk::skipCodes(uint64_t count) {
  while (count--) {
    bits.getUExpGolomb();
  }
}

uint64_t Walk::limited(uint64_t count, uint64_t limit) {
  if (count <= limit) {
    return count;
  }
  // Emptying the stream keeps later fields from being read at a position that no longer means
  // anything.
  bits.skip(bits.size());
  return 0;
}

void Walk::list(const Element &element, const std::string &value) {
  std::string line = element.name;
  // Subscripts 1 and 2 with the value 0 give "name[1][2]: 0"; an absent subscript adds nothing.
  for (const auto &subscript : element.subscripts) {
    if (subscript) {
      line += '[' + std::to_string(*subscript) + ']';
    }
  }
  heading(line + ": " + value);
}

void Walk::heading(const std::string &text) {
  // This tests whether there is an indent, not its value: an indent of 0 still lists.
  if (depth) {
    listing.append(*depth, ' ').append(text).push_back('\n');
  }
}

void Walk::nested(auto walk) {
  if (depth) {
    ++*depth;
  }
  // Runs without a listing too, since the bits have to be consumed either way.
  walk();
  if (depth) {
    --*depth;
  }
}

void Walk::generalProfile() {
  metaInfo &meta = found.meta;
  meta.general_profile_space = static_cast<uint8_t>(u("general_profile_space", 2));
  meta.general_tier_flag = flag("general_tier_flag");
  meta.general_profile_idc = static_cast<uint8_t>(u("general_profile_idc", 5));
  meta.general_profile_compatibility_flags =
      static_cast<uint32_t>(hex("general_profile_compatibility_flags", 32, "0x"));
  // Four flags and 44 reserved bits form one 48-bit number, which is then cut into six bytes from
  // the top. Flags 1, 0, 0, 1 before zero bits make the first byte 0x90.
  uint64_t constraints = 0;
  for (const char *name : {"general_progressive_source_flag", "general_interlaced_source_flag",
                           "general_non_packed_constraint_flag", "general_frame_only_constraint_flag"}) {
    constraints = constraints << 1 | u(name, 1);
  }
  constraints = constraints << 44 | u("general_reserved_zero_44bits", 44);
  for (size_t i = 0; i < 6; ++i) {
    meta.general_constraint_indicator_flags[i] = static_cast<uint8_t>(constraints >> (40 - 8 * i));
  }
  meta.general_level_idc = static_cast<uint8_t>(u("general_level_idc", 8));
}

// Passes 88 bits, laid out like the general profile without its level. The values are only listed,
// not kept.
void Walk::subLayerProfile(uint32_t layer) {
  u({"sub_layer_profile_space", layer}, 2);
  flag({"sub_layer_tier_flag", layer});
  u({"sub_layer_profile_idc", layer}, 5);
  hex({"sub_layer_profile_compatibility_flags", layer}, 32);
  for (const char *name : {"sub_layer_progressive_source_flag", "sub_layer_interlaced_source_flag",
                           "sub_layer_non_packed_constraint_flag", "sub_layer_frame_only_constraint_flag"}) {
    flag({name, layer});
  }
  u({"sub_layer_reserved_zero_44bits", layer}, 44);
}

void Walk::profileTierLevel(uint32_t maxSubLayersMinus1) {
  generalProfile();
  // Keeps the indexes inside the two arrays, whatever a direct caller passes.
  const uint32_t layers = std::min(maxSubLayersMinus1, kMaxSubLayers - 1);
  std::array<bool, kMaxSubLayers> hasProfile{}, hasLevel{};
  // The presence flags of all sub-layers come before the data of the first one, so they have to be
  // remembered.
  for (uint32_t i = 0; i < layers; ++i) {
    hasProfile[i] = flag({"sub_layer_profile_present_flag", i});
    hasLevel[i] = flag({"sub_layer_level_present_flag", i});
  }
  // Once there is any sub-layer, the flags are padded to eight pairs: two sub-layers give 4 flag
  // bits and 6 * 2 padding bits, 16 in all. With none there is no padding.
  for (uint32_t i = layers; layers && i < kMaxSubLayers; ++i) {
    u({"reserved_zero_2_bits", i}, 2);
  }
  for (uint32_t i = 0; i < layers; ++i) {
    if (hasProfile[i] || hasLevel[i]) {
      list({"sub_layer", i}, "");
    }
    nested([&] {
      if (hasProfile[i]) {
        subLayerProfile(i);
      }
      if (hasLevel[i]) {
        u({"sub_layer_level_idc", i}, 8);
      }
    });
  }
}

/// `names` are those of the presence flag and of the three values of a sub-layer.
void Walk::subLayerOrdering(const char *const (&names)[4]) {
  const uint32_t last = found.maxSubLayersMinus1;
  // Without the flag, only the highest sub-layer has values. For `last` = 2, a set flag means nine
  // codes (i = 0 to 2) and a clear one three (i = 2).
  for (uint32_t i = flag(names[0]) ? 0 : last; i <= last; ++i) {
    for (const char *name : {names[1], names[2], names[3]}) {
      ue({name, i});
    }
  }
}

void Walk::videoParameterSet() {
  bits.skip(kHeaderBits);
  u("vps_video_parameter_set_id", 4);
  u("vps_reserved_three_2bits", 2);
  u("vps_max_layers_minus1", 6);
  found.maxSubLayersMinus1 = static_cast<uint32_t>(u("vps_max_sub_layers_minus1", 3));
  flag("vps_temporal_id_nesting_flag");
  hex("vps_reserved_0xffff_16bits", 16);
  heading("profile_tier_level(): ");
  nested([&] { profileTierLevel(found.maxSubLayersMinus1); });
  subLayerOrdering({"vps_sub_layer_ordering_info_present_flag", "vps_max_dec_pic_buffering_minus1",
                    "vps_max_num_reorder_pics", "vps_max_latency_increase_plus1"});
  const uint64_t lastLayer = u("vps_max_layer_id", 6);
  const uint64_t lastSet = limited(ue("vps_num_layer_sets_minus1"), kMaxLayerSets - 1);
  // Set 0 is not coded, so counting starts at 1. The size check ends the loop when the data runs
  // out; otherwise a short unit could still list up to 1023 * 64 flags.
  for (uint64_t i = 1; i <= lastSet && bits.size(); ++i) {
    for (uint64_t j = 0; j <= lastLayer; ++j) {
      flag({"layer_id_included_flag", i, j});
    }
  }
  flag("vps_timing_info_present_flag");
}

void Walk::pictureFormat() {
  metaInfo &meta = found.meta;
  const uint64_t chroma = found.chromaFormat = ue("chroma_format_idc");
  if (chroma == 3) {
    flag("separate_colour_plane_flag");
  }
  meta.width = ue("pic_width_in_luma_samples");
  meta.height = ue("pic_height_in_luma_samples");
  // An unreadable height discards the width as well, so no half-known size is reported. `cropped`
  // leaves a side of 0 at 0.
  if (meta.height == h264::syntax::kUnreadable) {
    meta.width = meta.height = 0;
  }
  if (flag("conformance_window_flag")) {
    const uint64_t left = ue("conf_window_left_offset");
    const uint64_t right = ue("conf_window_right_offset");
    const uint64_t top = ue("conf_window_top_offset");
    const uint64_t bottom = ue("conf_window_bottom_offset");
    // Window offsets count chroma samples: 4:2:0 (1) halves both directions, 4:2:2 (2) only the
    // width.
    meta.width = cropped(meta.width, chroma == 1 || chroma == 2 ? 2 : 1, left, right);
    meta.height = cropped(meta.height, chroma == 1 ? 2 : 1, top, bottom);
  }
  found.bitDepthLumaMinus8 = ue("bit_depth_luma_minus8");
  found.bitDepthChromaMinus8 = ue("bit_depth_chroma_minus8");
}

void Walk::scalingListData() {
  for (unsigned size = 0; size < 4; ++size) {
    // The smallest size has 16 coefficients and the others 64; the two largest sizes add a code
    // for the DC value.
    const uint64_t coefficients = (size ? 64 : 16) + (size > 1 ? 1 : 0);
    for (unsigned matrix = 0; matrix < (size == 3 ? 2 : 6); ++matrix) {
      // A clear bit means the matrix is copied, and a single code names its source. Signed codes
      // are as long as unsigned ones, so `skipCodes` passes both.
      skipCodes(bits.get(1) ? coefficients : 1);
    }
  }
}

// The structures that a listing leaves out, with a warning, are still passed over.
void Walk::codingTools() {
  for (const char *name : {"log2_min_luma_coding_block_size_minus3", "log2_diff_max_min_luma_coding_block_size",
                           "log2_min_transform_block_size_minus2", "log2_diff_max_min_transform_block_size",
                           "max_transform_hierarchy_depth_inter", "max_transform_hierarchy_depth_intra"}) {
    ue(name);
  }
  // The second flag is coded only when the first is set, which the short circuit respects.
  if (flag("scaling_list_enabled_flag") && flag("sps_scaling_list_data_present_flag")) {
    if (depth) {
      VESK_LOG(Warn, "Not implemented scaling list in HEVC sps");
    }
    scalingListData();
  }
  flag("amp_enabled_flag");
  flag("sample_adaptive_offset_enabled_flag");
  if (flag("pcm_enabled_flag")) {
    if (depth) {
      VESK_LOG(Warn, "Not implemented pcm_enabled in HEVC sps");
    }
    // Two 4-bit sample depths, two block size codes and the loop filter flag.
    bits.skip(8);
    skipCodes(2);
    bits.skip(1);
  }
}

uint64_t Walk::predictedRefPicSet(uint64_t index, size_t setCount, const RefSetSizes &sizes) {
  // The distance is coded only for a set that follows the numbered ones, as in a slice header.
  // Within the SPS the reference is the set just before.
  const uint64_t skippedSets = index == setCount ? ue("delta_idx_minus_1") : 0;
  flag("delta_rps_sign");
  ue("abs_delta_rps_minus1");
  // Needs `index` of at least 1, which `shortTermRefPicSet` ensures. The limit prevents a wrap
  // below 0: index 4 with 1 skipped set refers to set 2.
  const uint64_t reference = index - 1 - limited(skippedSets, index - 1);
  const uint64_t candidates = reference < sizes.size() ? sizes[reference] : 0;
  uint64_t pictures = 0;
  // Runs once more than the reference has pictures, because the reference picture set's own
  // position is a candidate too. A reference of 3 pictures gives 4 rounds.
  for (uint64_t i = 0; i <= candidates; ++i) {
    // The second flag is present only when the first is 0, so the short circuit must stay. Either
    // one keeps the picture.
    if (flag({"used_by_curr_pic_flag", i}) || flag({"used_delta_flag", i})) {
      ++pictures;
    }
  }
  return pictures;
}

uint64_t Walk::codedRefPicSet() {
  const uint64_t negative = limited(ue("num_negative_pics"), kMaxPicturesPerSet);
  const uint64_t positive = limited(ue("num_positive_pics"), kMaxPicturesPerSet);
  for (uint64_t i = 0; i < negative; ++i) {
    ue({"delta_poc_s0_minus1", i});
    flag({"used_by_curr_pic_s0_flag", i});
  }
  for (uint64_t i = 0; i < positive; ++i) {
    ue({"delta_poc_s1_minus1", i});
    flag({"used_by_curr_pic_s1_flag", i});
  }
  return negative + positive;
}

void Walk::shortTermRefPicSet(uint64_t index, size_t setCount, RefSetSizes &sizes) {
  // Makes the new size land at position `index`, whatever the vector held before; missing entries
  // become 0. An index above the limit empties the vector and the stream.
  sizes.resize(limited(index, kMaxShortTermSets));
  // Set 0 has nothing to be predicted from, so its flag is not coded.
  const bool predicted = index && flag("inter_ref_pic_set_prediction_flag");
  sizes.push_back(predicted ? predictedRefPicSet(index, setCount, sizes) : codedRefPicSet());
}

void Walk::referencePictures(uint64_t pocBits) {
  const uint64_t setCount = limited(ue("num_short_term_ref_pic_sets"), kMaxShortTermSets);
  RefSetSizes sizes;
  for (uint64_t i = 0; i < setCount; ++i) {
    heading("short_term_ref_pic_set(" + std::to_string(i) + "):");
    nested([&] { shortTermRefPicSet(i, setCount, sizes); });
  }
  if (flag("long_term_ref_pics_present_flag")) {
    if (depth) {
      VESK_LOG(Warn, "Implement longTermRefPics");
    }
    // Each entry is an order count of `pocBits` bits and one flag: 2 entries at 8 bits take 18
    // bits.
    bits.skip(limited(bits.getUExpGolomb(), kMaxLongTermPictures) * (pocBits + 1));
  }
}

void Walk::vuiAspectRatio() {
  if (flag("aspect_ratio_info_present_flag") && u("aspect_ratio_idc", 8) == h264::syntax::kExtendedSar) {
    u("sar_width", 16);
    u("sar_height", 16);
  }
}

bool Walk::vuiUpToTiming() {
  vuiAspectRatio();
  h264::syntax::FieldReader reader(bits);
  h264::vui_parameters signal;
  // Reads the fields that H.265 shares with the H.264 VUI; the values in `signal` are not used
  // further.
  h264::syntax::vuiSignal(reader, signal);
  bits.skip(3);
  const bool hasDisplayWindow = bits.get(1);
  if (hasDisplayWindow) {
    skipCodes(4);
  }
  const bool hasTiming = bits.get(1);
  if (!hasTiming) {
    return false;
  }
  const auto unitsInTick = static_cast<double>(bits.get(32));
  const auto timeScale = static_cast<double>(bits.get(32));
  // 60000 over 1001 gives about 59.94; a tick of 0 units gives 0 instead of a division by zero.
  found.meta.fps = unitsInTick > 0 ? timeScale / unitsInTick : 0;
  return true;
}

void Walk::hrdParameters() {
  const uint64_t hasNalParameters = bits.get(1);
  // 0, 1 or 2: how many of the NAL and VCL parameter groups are present. Each sub-layer repeats
  // its buffer list that many times.
  const uint64_t kinds = hasNalParameters + bits.get(1);
  const bool hasSubPictures = kinds && bits.get(1);
  if (kinds) {
    // The common fields take 23 bits; sub-picture parameters add 19 before them and 4 among them.
    bits.skip(hasSubPictures ? 46 : 23);
  }
  for (uint32_t layer = 0; layer <= found.maxSubLayersMinus1; ++layer) {
    const bool fixedRateEverywhere = bits.get(1);
    // A rate fixed everywhere implies this second flag, which is then not coded.
    const bool fixedRate = fixedRateEverywhere || bits.get(1);
    if (fixedRate) {
      skipCodes(1);
    }
    const bool lowDelay = !fixedRate && bits.get(1);
    // Low delay means one buffer and no count. The code holds the count less one, hence the limit
    // of 31 and the 1 added after it.
    const uint64_t buffers = lowDelay ? 1 : limited(bits.getUExpGolomb(), kMaxCpbCount - 1) + 1;
    for (uint64_t i = 0; i < kinds * buffers; ++i) {
      // A rate and a size, doubled with sub-pictures, then one flag.
      skipCodes(hasSubPictures ? 4 : 2);
      bits.skip(1);
    }
  }
}

void Walk::wholeVui() {
  // The order count and HRD fields exist only after timing information.
  if (vuiUpToTiming()) {
    const bool pocProportionalToTiming = bits.get(1);
    if (pocProportionalToTiming) {
      skipCodes(1);
    }
    const bool hasHrd = bits.get(1);
    if (hasHrd) {
      hrdParameters();
    }
  }
  const bool hasRestrictions = bits.get(1);
  if (!hasRestrictions) {
    return;
  }
  bits.skip(3);
  // Stays unset when there are no restrictions; a value above 4095 becomes 0.
  found.minSpatialSegmentation = limited(bits.getUExpGolomb(), 0xFFF);
}

void Walk::sequenceParameterSet() {
  bits.skip(kHeaderBits);
  u("sps_video_parameter_set_id", 4);
  found.maxSubLayersMinus1 = static_cast<uint32_t>(u("sps_max_sub_layers_minus1", 3));
  found.temporalIdNested = flag("sps_temporal_id_nesting_flag");
  heading("profile_tier_level(): ");
  nested([&] { profileTierLevel(found.maxSubLayersMinus1); });
  ue("sps_seq_parameter_set_id");
  pictureFormat();
  // The code is capped at 12, so the width lies between 4 and 16 bits; a code of 4 means 8 bits.
  const uint64_t pocBits = std::min(ue("log2_max_pic_order_cnt_lsb_minus4"), kMaxPocBits - 4) + 4;
  subLayerOrdering({"sps_sub_layer_ordering_info_present_flag", "sps_max_dec_pic_buffering_minus1",
                    "sps_max_num_reorder_pics", "sps_max_latency_increase_plus1"});
  codingTools();
  referencePictures(pocBits);
  flag("sps_temporal_mvp_enabled_flag");
  flag("strong_intra_smoothing_enabled_flag");
  if (!flag("vui_parameters_present_flag")) {
    return;
  }
  heading("vui_parameters:");
  nested([&] { wholeVui(); });
}

} // namespace h265
