#include "stream/kxsc_meta.h"

namespace KXSC {
namespace {

constexpr size_t kPartsExaminedForBFrames = 100;

/// How much more a codec makes of a bit than raw samples do, in quarters.
struct CodecFactor {
  std::string_view type, codec;
  uint64_t quarters;
};

constexpr CodecFactor kCodecFactors[] = {
    {"video", "UYVY", 6},       {"video", "YUYV", 6},        {"video", "JPEG", 4 * 8},   {"video", "VP8", 4 * 85},
    {"video", "H264", 4 * 100}, {"video", "VP9", 4 * 166},   {"video", "HEVC", 4 * 200}, {"video", "AV1", 4 * 250},
    {"audio", "FLAC", 4 * 2},   {"audio", "ULAW", 7},        {"audio", "ALAW", 7},       {"audio", "MP2", 4 * 7},
    {"audio", "MP3", 4 * 10},   {"audio", "Vorbis", 4 * 14}, {"audio", "AAC", 4 * 16},   {"audio", "Opus", 4 * 40},
    {"audio", "opus", 4 * 40}};

uint64_t orElse(uint64_t value, uint64_t fallback) { return value ? value : fallback; }

bool offsetsDiffer(const Parts &parts) {
  const size_t first = parts.getFirstValid(), end = std::min(parts.getEndValid(), first + kPartsExaminedForBFrames);
  for (size_t part = first + 1; part < end; ++part) {
    if (parts.getOffset(part) != parts.getOffset(first)) return true;
  }
  return false;
}

} // namespace

bool Meta::hasLanguage(size_t idx) const {
  const std::string lang = getLang(idx);
  return !lang.empty() && lang != "und";
}

std::string Meta::getTrackIdentifier(size_t idx, bool unique) const {
  using std::to_string;
  const std::string type = getType(idx);
  if (type.empty()) return "metadata_" + to_string(idx);
  std::string label = type + "_" + getCodec(idx) + "_";
  if (type == "audio") label += to_string(getChannels(idx)) + "ch_" + to_string(getRate(idx)) + "hz";
  if (type == "video") {
    label +=
        to_string(getWidth(idx)) + "x" + to_string(getHeight(idx)) + "_" + decimalText(getFpks(idx) / 1000.0) + "fps";
  }
  if (hasLanguage(idx)) label += "_" + getLang(idx);
  if (unique) label += "_" + to_string(idx);
  return label;
}

bool Meta::reordersFrames(size_t idx) const { return getType(idx) == "video" && offsetsDiffer(parts(idx)); }

bool Meta::hasBFrames(size_t idx) const {
  return std::ranges::any_of(getValidTracks(), [&](size_t candidate) {
    return (idx == kNoTrack || idx == candidate) && reordersFrames(candidate);
  });
}

uint64_t Meta::getQuality(size_t idx) const {
  const std::string type = getType(idx), codec = getCodec(idx);
  uint64_t quality = 0;
  if (type == "video") {
    const uint64_t fpks = orElse(getEfpks(idx), orElse(getFpks(idx), 1000));
    quality = orElse(getWidth(idx), 1920) * orElse(getHeight(idx), 1080) * fpks / 1000;
  } else if (type == "audio") {
    quality = orElse(getSize(idx), 32) * orElse(getChannels(idx), 2) * orElse(getRate(idx), 48000);
  }
  for (const CodecFactor &factor : kCodecFactors) {
    if (factor.type == type && factor.codec == codec) return quality * factor.quarters / 4;
  }
  return quality;
}

std::string Meta::toPrettyString() const {
  std::string text = "Metadata for stream " + streamName_ + "\n" + stream_.toPrettyString();
  for (const auto &[idx, track] : tracks_) {
    text += "  Track " + std::to_string(idx) + ": " + track.table.toPrettyString() + "\n";
  }
  return text;
}

} // namespace KXSC
