/*
 * Maps tracks to RTP payload types and clocks from two tables. A sender is given a static type if
 * the track matches one exactly, and otherwise a fixed number chosen by codec name alone.
 */
#include "rtp/payload_types.h"

#include "stream/kxsc_meta.h"

#include <algorithm>

namespace RTP {
namespace {

// Rows without a rate serve only the lookup by number; sendFormat passes over them.
constexpr StaticFormat kStaticFormats[] = {{0, "ULAW", "PCM Mu-law", 8000, 1},
                                           {8, "ALAW", "PCM A-law", 8000, 1},
                                           {10, "PCM", "Linear PCM stereo 44.1kHz", 44100, 2, 16},
                                           {11, "PCM", "Linear PCM mono 44.1kHz", 44100, 1, 16},
                                           {14, "MP3", "MPA"},
                                           {32, "MPEG2", "MPV"}};

constexpr std::pair<std::string_view, SendFormat> kSendFormats[] = {
    {"H264", {97, "H264"}},  {"HEVC", {104, "H265"}}, {"VP8", {98, "VP8"}},           {"VP9", {99, "VP9"}},
    {"AV1", {106, "AV1"}},   {"MPEG2", {32, ""}},     {"AAC", {96, "mpeg4-generic"}}, {"AC3", {100, "AC3"}},
    {"MP3", {14, "MPA"}},    {"MP2", {14, "MPA"}},    {"ALAW", {101, "PCMA"}},        {"ULAW", {105, "PCMU"}},
    {"opus", {102, "opus"}}, {"PCM", {103, "L"}}};

} // namespace

const StaticFormat *staticFormat(uint64_t payloadType) {
  const auto *found = std::ranges::find(kStaticFormats, payloadType, &StaticFormat::payloadType);
  return found == std::end(kStaticFormats) ? nullptr : found;
}

std::optional<SendFormat> sendFormat(const KXSC::Meta &meta, size_t track) {
  const std::string codec = meta.getCodec(track);
  for (const StaticFormat &format : kStaticFormats) {
    // A size of 0 in the table is not compared. ULAW at 8000 Hz mono gets type 0, while at 16000
    // Hz it falls through to 105 in the other table.
    if (format.rate && codec == format.codec && meta.getRate(track) == format.rate &&
        meta.getChannels(track) == format.channels && (!format.size || meta.getSize(track) == format.size))
      return SendFormat{format.payloadType, ""};
  }
  for (const auto &[name, format] : kSendFormats) {
    if (codec == name) return format;
  }
  return std::nullopt;
}

uint32_t clockRate(const KXSC::Meta &meta, size_t track) {
  const std::string codec = meta.getCodec(track);
  // MPEG audio runs on a 90 kHz clock whatever its sampling rate, so getMultiplier gives 90 for
  // it, but 44.1 for AAC at 44100 Hz.
  if (meta.getType(track) == "video" || codec == "MP2" || codec == "MP3") return 90000;
  return codec == "opus" ? 48000 : meta.getRate(track);
}

} // namespace RTP
