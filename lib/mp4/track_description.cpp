#include "mp4/track_description.h"

#include "base/log.h"
#include "codec/adts.h"
#include "codec/h264.h"
#include "mp4/audio_configs.h"
#include "mp4/box_header.h"
#include "mp4/edit_list.h"
#include "mp4/movie_headers.h"
#include "mp4/protection.h"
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

/// What a sample entry says besides the fields of the description.
struct EntryFacts {
  /// The track type that its samples are of; empty for an entry of unknown type.
  std::string_view kind;
  /// Of encrypted samples, how they were encrypted, such as "its 'avc1' samples are encrypted with the 'cenc' scheme".
  std::string encryption;
};

/// The original type and the scheme, from the "sinf" of a protected entry.
std::string encryptionOf(const Box &entry, const std::vector<Box> &children) {
  std::string text = "its '" + printableType(entry.getType()) + "' samples are encrypted";
  const auto sinf = std::ranges::find_if(children, [](const Box &child) { return child.isType(SINF::kType); });
  if (sinf == children.end()) return text;
  const auto info = sinf->as<containerBox>();
  if (const auto format = info.getChild<FRMA>()) {
    text = "its '" + printableType(format.payloadBytes(0, 4)) + "' samples are encrypted";
  }
  if (const auto scheme = info.getChild<SCHM>(); scheme && scheme.payloadSize() >= 8) {
    text += " with the '" + printableType(scheme.payloadBytes(4, 4)) + "' scheme";
  }
  return text;
}

EntryFacts readSampleEntry(TrackDescription &track, const Box &entry) {
  EntryFacts facts;
  track.sampleEntryType = entry.getType();
  for (const VideoFormat &format : kVideoFormats) {
    if (!entry.isType(format.entryType)) continue;
    readVideo(track, entry.as<VisualSampleEntry>(), format);
    facts.kind = "video";
  }
  for (const char *type : {"mp4a", "aac ", "ac-3", "Opus"}) {
    if (!entry.isType(type)) continue;
    readAudio(track, entry.as<AudioSampleEntry>());
    facts.kind = "audio";
  }
  if (entry.isType("tx3g")) {
    track.codec = "subtitle";
    facts.kind = "meta";
  }
  if (entry.isType("encv")) facts.encryption = encryptionOf(entry, entry.as<VisualSampleEntry>().getBoxEntries());
  if (entry.isType("enca")) facts.encryption = encryptionOf(entry, entry.as<AudioSampleEntry>().getBoxEntries());
  return facts;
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

/// Why the codec's init data cannot serve; empty if it can.
std::string initFault(const TrackDescription &track) {
  const std::string entry = "its '" + printableType(track.sampleEntryType) + "' samples";
  if (const char *configType = neededConfigOf(track.sampleEntryType); configType && track.init.empty()) {
    return entry + " come without an '" + configType + "' box";
  }
  if (track.codec == "H264") {
    if (const h264::initData record{track.init}; !record) return "its 'avcC' box " + std::string(record.fault);
  }
  // Segments carry AAC in ADTS frames, whose header names the coder in two bits.
  if (track.codec == "AAC" && !aac::AudSpecConf::fitsAdts(track.init)) {
    if (track.init.empty()) return entry + " come without an AudioSpecificConfig";
    return "its AAC audio has object type " + std::to_string(aac::AudSpecConf::objectType(track.init)) +
           ", which ADTS cannot carry";
  }
  // Nor has the header a field for the frame length, so every reader takes a frame for 1024 samples.
  if (track.codec == "AAC" && aac::AudSpecConf::samples(track.init) != 1024) {
    return "its AAC audio has " + std::to_string(aac::AudSpecConf::samples(track.init)) +
           "-sample frames, which ADTS cannot carry";
  }
  return "";
}

/// The first box of `path` below the track box that is missing, as a damaged file lacks it, with its parent; empty if
/// none is. An empty type stands for the first entry of the box before.
std::string missingBox(const TRAK &trak, std::initializer_list<const char *> path) {
  containerBox parent = trak;
  std::string parentType = "trak";
  for (const char *type : path) {
    const Box child = *type ? parent.getChild(type) : parent.as<BoxList>().getEntry(0);
    if (!child) {
      // A walk over the children of a container ends at the first that is damaged, which is then the one to name.
      const std::string damage = *type ? damagedChild(parent.payloadBytes(), parentType) : "";
      if (!damage.empty()) return "the track box is damaged: " + damage;
      return "the track box is damaged: its '" + parentType + "' box holds " +
             (*type ? "no '" + std::string(type) + "' box" : "no entry");
    }
    parent = child.as<containerBox>();
    parentType = type;
  }
  return "";
}

std::string hdlrTypeOf(const TRAK &trak) {
  return std::string(trak.getChild<MDIA>().getChild<HDLR>().getHandlerType());
}

std::string findIncompatibility(const TRAK &trak, const TrackDescription &track, const EntryFacts &entry,
                                const std::string &handler) {
  if (track.trackType.empty()) {
    const std::string damage = missingBox(trak, {"mdia", "hdlr"});
    if (!damage.empty()) return damage;
    if (trak.getChild<MDIA>().getChild<HDLR>().payloadSize() < 12) {
      return "the track box is damaged: its 'hdlr' box is too short to name a handler";
    }
    if (handler != hdlrTypeOf(trak)) return "the track box is damaged: its handler type '" + handler + "' is not text";
    return "its handler '" + handler + "' is not supported";
  }
  if (!entry.encryption.empty()) return entry.encryption;
  if (track.codec.empty() || track.codec == "UNKNOWN") {
    const std::string damage = missingBox(trak, {"mdia", "minf", "stbl", "stsd", ""});
    if (!damage.empty()) return damage;
    return "the codec of its '" + printableType(track.sampleEntryType) + "' samples is not supported";
  }
  if (entry.kind != track.trackType) {
    return "its handler '" + handler + "' does not fit its '" + printableType(track.sampleEntryType) + "' samples";
  }
  if (std::string fault = initFault(track); !fault.empty()) return fault;
  return track.timeScale == 0 ? "it has no timescale" : "";
}

} // namespace

TrackDescription describeTrack(const TRAK &trak) {
  const auto tkhd = trak.getChild<TKHD>();
  const auto mdhd = trak.getChild<MDIA>().getChild<MDHD>();
  const auto hdlr = trak.getChild<MDIA>().getChild<HDLR>();
  const std::string handler = printableType(hdlr.getHandlerType());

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
  const EntryFacts entry = readSampleEntry(track, sampleTablesOf(trak).getChild<STSD>().getEntry(0));
  readEdits(track, trak.getChild<EDTS>().getChild<ELST>());
  track.incompatibility = findIncompatibility(trak, track, entry, handler);
  return track;
}

} // namespace MP4
