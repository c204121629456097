// MPEG-2 video: the sequence and picture headers at the start of a frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Mpeg {

struct MPEG2Info {
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;
  uint16_t temporalReference = 0;
  uint8_t pictureType = 0; ///< picture_coding_type: 1 is I, 2 is P, 3 is B.
  bool hasSequenceHeader = false;
};

/// Reads the headers that start in the first 250 bytes. What they do not give is 0.
MPEG2Info parseMPEG2Headers(const char *data, size_t len);

inline void parseMPEG2Headers(const char *data, size_t len, MPEG2Info &info) { info = parseMPEG2Headers(data, len); }

} // namespace Mpeg
