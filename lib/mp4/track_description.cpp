#include "mp4/track_description.h"

#include "base/log.h"
#include "codec/adts.h"
#include "codec/h264.h"
#include "mp4/audio_configs.h"
#include "mp4/edit_list.h"
#include "mp4/movie_headers.h"
#include "mp4/sample_entry.h"

namespace MP4 {
namespace {

struct VideoFormat {
  const char *entryType;
  const char *codec;
  /// The child whose payload is the init data.
  const char *configType = nullptr;
  /// The entry type also stands for other codecs, so only the child tells.
  bool ambiguous = false;
  /// Only the init data tells how long the length fields before a sample's units are.
  bool needsInit = false;
};

constexpr VideoFormat kVideoFormats[] = {
    {"avc1", "H264", "avcC", false, true},
    {"h264", "H264", "avcC", false, true},
    {"mp4v", "H264", "avcC", true, true},
    {"hev1", "HEVC", "hvcC", false, true},
    {"hvc1", "HEVC", "hvcC", false, true},
    // Each key frame brings its sequence header, and muxers that write the header first leave this box empty.
    {"av01", "AV1", "av1C"},
    {"vp08", "VP8"},
    {"vp09", "VP9"}};

/// A type from a file, fit for a log line.
std::string printable(std::string type) {
  std::ranges::replace_if(
      type, [](char c) { return c < ' ' || c > '~'; }, '?');
  return type;
}

/// QuickTime files keep a Macintosh language number in the same field.
std::string languageOf(const MDHD &mdhd) {
  const std::string code = mdhd.getLanguage();
  return std::ranges::all_of(code, [](char c) { return c >= 'a' && c <= 'z'; }) ? code : "und";
}

void readVideo(TrackDescription &track, const VisualSampleEntry &entry, const VideoFormat &format) {
  if (!format.ambiguous) track.codec = format.codec;
  for (const Box &child : entry.getBoxEntries()) {
    if (!format.configType || !child.isType(format.configType)) continue;
    track.codec = format.codec;
    track.init = child.payloadBytes();
  }
  if (track.width == 0) {
    track.width = entry.getWidth();
    track.height = entry.getHeight();
  }
  if (track.width != 0 || track.codec != "H264") return;
  if (const h264::initData summary{track.init}) {
    track.width = summary.width;
    track.height = summary.height;
  }
}

void readAudioConfig(TrackDescription &track, const Box &box) {
  if (box.isType(ESDS::kType)) {
    track.codec = box.as<ESDS>().getCodec();
    track.init = box.as<ESDS>().getInitData();
  } else if (box.isType(DOPS::kType)) {
    track.codec = "opus";
    track.init = box.as<DOPS>().toInit();
  }
}

void readAudio(TrackDescription &track, const AudioSampleEntry &entry) {
  track.rate = entry.getSampleRate();
  track.channels = entry.getChannelCount();
  track.sampleBits = 16;
  if (entry.isType("ac-3")) {
    track.codec = "AC3";
    return;
  }
  for (const Box &child : entry.getBoxEntries()) {
    readAudioConfig(track, child);
    if (!child.isType(WAVE::kType)) continue;
    for (const Box &esds : child.as<WAVE>().getChildren(ESDS::kType)) readAudioConfig(track, esds);
  }
  // The entry has no room for a rate above 65535 Hz.
  if (track.codec == "AAC" && aac::AudSpecConf::rate(track.init) > UINT16_MAX) {
    track.rate = aac::AudSpecConf::rate(track.init);
  }
}

void readSampleEntry(TrackDescription &track, const Box &entry) {
  track.sampleEntryType = entry.getType();
  for (const VideoFormat &format : kVideoFormats) {
    if (entry.isType(format.entryType)) readVideo(track, entry.as<VisualSampleEntry>(), format);
  }
  for (const char *type : {"mp4a", "aac ", "ac-3", "Opus"}) {
    if (entry.isType(type)) readAudio(track, entry.as<AudioSampleEntry>());
  }
  if (entry.isType("tx3g")) track.codec = "subtitle";
}

void readEdits(TrackDescription &track, const ELST &edits) {
  for (size_t i = 0; i < edits.getHeldCount(); ++i) {
    if (const int64_t mediaTime = edits.getSignedMediaTime(i); mediaTime >= 0) {
      track.firstMediaTicks = mediaTime;
      return;
    }
    track.emptyEditTicks += std::min(edits.getSegmentDuration(i), UINT64_MAX - track.emptyEditTicks);
  }
}

/// The box that a video entry of this type cannot do without; null for none.
const char *neededConfigOf(std::string_view entryType) {
  const auto format = std::ranges::find(kVideoFormats, entryType, &VideoFormat::entryType);
  return format != std::end(kVideoFormats) && format->needsInit ? format->configType : nullptr;
}

std::string findIncompatibility(const TrackDescription &track, const std::string &handler) {
  if (track.trackType.empty()) return "its handler '" + handler + "' is not supported";
  if (track.codec.empty() || track.codec == "UNKNOWN") {
    return "the codec of its '" + printable(track.sampleEntryType) + "' samples is not supported";
  }
  if (const char *configType = neededConfigOf(track.sampleEntryType); configType && track.init.empty()) {
    return "its '" + printable(track.sampleEntryType) + "' samples come without an '" + configType + "' box";
  }
  return track.timeScale == 0 ? "it has no timescale" : "";
}

} // namespace

TrackDescription describeTrack(const TRAK &trak) {
  const auto tkhd = trak.getChild<TKHD>();
  const auto mdhd = trak.getChild<MDIA>().getChild<MDHD>();
  const auto hdlr = trak.getChild<MDIA>().getChild<HDLR>();
  const std::string handler = printable(hdlr.getHandlerType());

  TrackDescription track;
  track.trackId = tkhd.getTrackID();
  track.timeScale = mdhd.getTimeScale();
  track.language = languageOf(mdhd);
  track.trackType = hdlr.trackType();
  if (track.trackType.empty()) VESK_LOG(Info, "Unsupported handler: %s", handler.c_str());
  if (tkhd.getWidth() != 0) {
    track.width = static_cast<uint32_t>(tkhd.getWidth());
    track.height = static_cast<uint32_t>(tkhd.getHeight());
  }
  readSampleEntry(track, sampleTablesOf(trak).getChild<STSD>().getEntry(0));
  readEdits(track, trak.getChild<EDTS>().getChild<ELST>());
  track.incompatibility = findIncompatibility(track, handler);
  return track;
}

} // namespace MP4
