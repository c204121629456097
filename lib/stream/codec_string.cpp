/*
 * Builds the codec text of a track, from its init data for H264, HEVC and AV1 and from a fixed
 * table for the rest. Init data that is too short or empty gives just the bare prefix.
 */
#include "stream/codec_string.h"

#include "base/encode.h"
#include "base/strings.h"
#include "codec/h265.h"

namespace Util {

namespace {

constexpr size_t kRecordHeadSize = 4;

constexpr std::pair<std::string_view, const char *> kFixedStrings[] = {
    {"AAC", "mp4a.40.2"}, {"MP3", "mp4a.40.34"},    {"AC3", "mp4a.a5"}, {"opus", "opus"},
    {"VP8", "vp8"},       {"VP9", "vp09.00.10.08"}, {"ULAW", "ulaw"},   {"ALAW", "alaw"}};

std::string avcString(std::string_view record) {
  // Bytes 1 to 3 are profile, compatibility and level: a record starting 01 64 00 28 gives
  // avc1.640028.
  return record.size() < kRecordHeadSize ? "avc1" : "avc1." + Encodings::Hex::encode(record.substr(1, 3));
}

// The HEVC text wants the compatibility flags in reverse bit order, so 0x60000000 is printed as 6.
uint32_t reversedBits(uint32_t bits) {
  uint32_t reversed = 0;
  for (int i = 0; i < 32; ++i) reversed = reversed << 1 | (bits >> i & 1);
  return reversed;
}

std::string hevcString(const std::string &record) {
  if (record.empty()) return "hev1";
  constexpr const char *kProfileSpaces[] = {"", "A", "B", "C"};
  const h265::metaInfo info = h265::initData(record).getMeta();
  std::string text = formatString("hev1.%s%u.%x.%c%u", kProfileSpaces[info.general_profile_space & 3],
                                  info.general_profile_idc, reversedBits(info.general_profile_compatibility_flags),
                                  info.general_tier_flag ? 'H' : 'L', info.general_level_idc);
  // Just the first constraint byte is written, and it is left out when zero.
  if (const uint8_t constraints = info.general_constraint_indicator_flags[0]) text += formatString(".%x", constraints);
  return text;
}

std::string av1String(std::string_view record) {
  if (record.size() < kRecordHeadSize) return "av01";
  // Indexed by the high-depth bit and then the twelve-bit bit; index 1 would be twelve bits
  // without high depth. Bytes 0x04 and 0x40 give av01.0.04M.10.
  constexpr const char *kBitDepths[] = {"08", "??", "10", "12"};
  const uint8_t profileAndLevel = record[1], tierAndDepth = record[2];
  return formatString("av01.%u.%02u%c.%s", profileAndLevel >> 5, profileAndLevel & 0x1F,
                      tierAndDepth & 0x80 ? 'H' : 'M', kBitDepths[tierAndDepth >> 5 & 3]);
}

} // namespace

std::string codecString(const std::string &codec, const std::string &initData, bool mp3Short) {
  if (codec == "H264") return avcString(initData);
  if (codec == "HEVC") return hevcString(initData);
  if (codec == "AV1") return av1String(initData);
  if (codec == "MP3" && mp3Short) return "mp3";
  for (const auto &[name, text] : kFixedStrings) {
    if (codec == name) return text;
  }
  return "";
}

} // namespace Util
