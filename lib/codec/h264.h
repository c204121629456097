// H.264: picture size and frame rate from parameter sets, and key frame detection.
// A NAL unit is always passed header byte first, with its emulation prevention still in.
#pragma once

#include "codec/h264_units.h"
#include "codec/nal.h"

#include <cstdint>
#include <deque>
#include <string>

namespace h264 {

/// What a sequence parameter set says about display. The fields count only when it is valid.
struct sequenceParameterSet {
  sequenceParameterSet(const char *data, size_t len);
  explicit operator bool() const { return valid; }

  uint32_t width = 0;  ///< Cropped, and stretched by the sample aspect ratio.
  uint32_t height = 0; ///< Likewise.
  double fps = 0;      ///< 0 without usable timing information.
  uint8_t profile = 0;
  uint8_t level = 0;
  uint8_t picOrderCntType = 0;
  bool gapsInFrameNumAllowed = false;
  bool frameMbsOnly = false;
  uint16_t log2MaxFrameNum = 0;
  uint16_t log2MaxPicOrderCntLsb = 0;
  uint16_t maxNumRefFrames = 0;
  bool valid = false;
};

/// A summary of an avcC payload. Valid when it is whole and holds an SPS and a PPS.
struct initData {
  initData(const char *data, size_t len);
  explicit initData(const std::string &avcc) : initData(avcc.data(), avcc.size()) {}
  explicit operator bool() const { return valid; }

  uint8_t profile = 0;
  uint8_t profileCompatibility = 0;
  uint8_t level = 0;
  uint8_t nalLengthSize = 0;
  uint32_t width = 0;  ///< Of the SPS with the largest picture.
  uint32_t height = 0; ///< Likewise.
  double fps = 0;      ///< The highest of all SPS.
  bool valid = false;
  /// What keeps it from being valid, to follow "the record ": such as "holds no PPS". Null when valid.
  const char *fault = "is too short";
};

/// True for an IDR slice, an I or SI slice, and an SEI unit that opens with a recovery point.
bool isKeyframe(const char *data, unsigned int len);

/// The units of a frame with 4-byte length prefixes; see `nalu::listUnits`.
std::deque<nalu::nalData> analysePackets(const char *data, size_t len);

} // namespace h264
