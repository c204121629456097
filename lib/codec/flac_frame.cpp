/*
 * Decodes the fixed part of a FLAC frame header through lookup tables, and the number coded behind
 * it in the manner of UTF-8. A Frame without the sync code drops its pointer, after which its
 * bytes read as 0 and the lookups land on zero entries.
 */
#include "base/log.h"
#include "base/strings.h"
#include "codec/flac.h"

#include <bit>

namespace FLAC {
namespace {

constexpr size_t kNoCodedNumber = 9;

constexpr uint16_t kBlockSizes[16] = {0,   192, 576,  1152, 2304, 4608, 1,     2,
                                      256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
constexpr uint32_t kRates[16] = {0,     88200, 176400, 192000, 8000, 16000, 22050, 24000,
                                 32000, 44100, 48000,  96000,  1,    2,     3,     0};
constexpr uint8_t kSampleSizes[8] = {0, 8, 12, 0, 16, 20, 24, 32};

} // namespace

bool is_header(const char *data) { return std::string_view(data, 4) == "fLaC"; }

// The leading ones give the length: none means one byte, two to seven mean that many. A single one
// marks a continuation byte.
size_t utfBytes(char first) {
  const int ones = std::countl_one(static_cast<uint8_t>(first));
  if (ones == 1 || ones == 8) return kNoCodedNumber;
  return std::max(ones, 1);
}

uint64_t utfVal(const char *data) {
  const size_t length = utfBytes(data[0]);
  if (length == kNoCodedNumber) return 0;
  // The shift binds before the mask: for C4 80 the length is 2, 0xC4 & 0x3F is 4, and 4 << 6 gives
  // 256.
  uint64_t value = data[0] & 0xFF >> length;
  for (size_t i = 1; i < length; ++i) value = value << 6 | (data[i] & 0x3F);
  return value;
}

Frame::Frame(const char *data) : frameData(data) {
  if (byte(0) == 0xFF && (byte(1) & 0xFC) == 0xF8) return;
  VESK_LOG(Warn, "Sync code incorrect! Ignoring FLAC frame");
  // Has to come before the pointer is cleared, or byte() would log zeros.
  VESK_LOG(Fail, "%x %x", byte(0), byte(1));
  frameData = nullptr;
}

uint16_t Frame::samples() const { return kBlockSizes[byte(2) >> 4]; }
uint32_t Frame::rate() const { return kRates[byte(2) & 0x0F]; }
uint8_t Frame::size() const { return kSampleSizes[byte(3) >> 1 & 7]; }

uint8_t Frame::channels() const {
  if (!frameData) return 0;
  // 8 to 10 pair a side channel with left, right or mid.
  const uint8_t assignment = byte(3) >> 4;
  const bool jointStereo = assignment >= 8 && assignment <= 10;
  return jointStereo ? 2 : assignment + 1;
}

std::string Frame::toPrettyString() const {
  if (!frameData) return "Invalid frame";
  return Util::formatString("FLAC frame, %s block size, %u samples, %u Hz, %u Ch, %u-bit\n",
                            byte(1) & 1 ? "variable" : "fixed", samples(), rate(), channels(), size());
}

} // namespace FLAC
