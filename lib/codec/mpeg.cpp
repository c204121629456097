/*
 * Tries each byte offset near the start of the data for a start code and decodes the fixed fields
 * behind it into one `MPEG2Info`. The search goes on after a match, so a later header of the same
 * kind overwrites an earlier one.
 */
#include "codec/mpeg.h"

#include "base/byte_reader.h"

#include <algorithm>
#include <iterator>

namespace Mpeg {
namespace {

constexpr uint64_t kPictureStartCode = 0x00000100;
constexpr uint64_t kSequenceHeaderCode = 0x000001B3;

void readSequenceHeader(Util::ByteReader &header, MPEG2Info &info) {
  constexpr double kFrameRates[] = {0, 24000 / 1001.0, 24, 25, 30000 / 1001.0, 30, 50, 60000 / 1001.0, 60};
  const auto fields = header.bigEndian(4);
  if (!fields) {
    return;
  }
  // The four bytes 2D 02 40 13 hold width 0x2D0 = 720, height 0x240 = 576, an aspect code of 1 and
  // rate code 3, which is 25 fps.
  const size_t rateCode = *fields & 0x0F;
  info.width = static_cast<uint32_t>(*fields >> 20);
  info.height = *fields >> 8 & 0xFFF;
  info.fps = rateCode < std::size(kFrameRates) ? kFrameRates[rateCode] : 0;
  info.hasSequenceHeader = true;
}

void readPictureHeader(Util::ByteReader &header, MPEG2Info &info) {
  const uint64_t fields = header.bigEndian(2).value_or(0);
  info.temporalReference = static_cast<uint16_t>(fields >> 6);
  info.pictureType = fields >> 3 & 7;
}

} // namespace

MPEG2Info parseMPEG2Headers(const char *data, size_t len) {
  constexpr size_t kSearchedBytes = 250;
  MPEG2Info info;
  // Leaves at least six bytes: the start code and the two that a picture header needs.
  for (size_t start = 0; start < kSearchedBytes && start + 5 < len; ++start) {
    Util::ByteReader header(data + start, len - start);
    const auto code = header.bigEndian(4);
    if (code == kSequenceHeaderCode) {
      readSequenceHeader(header, info);
    }
    if (code == kPictureStartCode) {
      readPictureHeader(header, info);
    }
  }
  return info;
}

} // namespace Mpeg
