// The constructors that describe a track of the stream model.
#include "base/log.h"
#include "mp4/audio_configs.h"
#include "mp4/avcc.h"
#include "mp4/entry_extensions.h"
#include "mp4/hvcc.h"
#include "mp4/movie_headers.h"
#include "mp4/text_entry.h"
#include "mp4/video_configs.h"
#include "stream/kxsc_meta.h"

namespace MP4 {
namespace {

// The track's init data is taken unchanged as the payload of the config box.
template <class Config>
Box configFromInit(std::string_view init) {
  Config config;
  config.setPayload(init);
  return Box(std::move(config));
}

// Ignores the init data; the signature only has to match VideoEntry::config.
Box defaultVpConfig(std::string_view) { return VPCC(); }

struct VideoEntry {
  std::string_view codec;
  const char *type;
  Box (*config)(std::string_view init);
};

// Maps the codec names of the stream model to sample entry types and their config boxes. A new
// video codec needs a row here.
constexpr VideoEntry kVideoEntries[] = {{"H264", "avc1", configFromInit<AVCC>},
                                        {"HEVC", "hvc1", configFromInit<HVCC>},
                                        {"AV1", "av01", configFromInit<AV1C>},
                                        {"VP8", "vp08", defaultVpConfig},
                                        {"VP9", "vp09", defaultVpConfig}};

} // namespace

// Track IDs in MP4 may not be 0, so track 0 gets ID 1. A live track has no final duration and is
// given 0. Tracks other than video keep the default width and height.
TKHD::TKHD(const KXSC::Meta &meta, size_t track)
    : TKHD(static_cast<uint32_t>(track + 1), meta.getLive() ? 0 : meta.getDuration(track)) {
  if (meta.getType(track) != "video") return;
  setWidth(meta.getWidth(track));
  setHeight(meta.getHeight(track));
}

// Turns byte rates into bit rates, the maximum before the average: 16000 becomes 128000.
ESDS::ESDS(const KXSC::Meta &meta, size_t track)
    : ESDS(meta.getInit(track), static_cast<uint32_t>(8 * meta.getMaxBps(track)),
           static_cast<uint32_t>(8 * meta.getBps(track))) {}

VisualSampleEntry::VisualSampleEntry(const KXSC::Meta &meta, size_t track) : VisualSampleEntry() {
  setDataReferenceIndex(1);
  setWidth(static_cast<uint16_t>(meta.getWidth(track)));
  setHeight(static_cast<uint16_t>(meta.getHeight(track)));
  const auto *entry = std::ranges::find(kVideoEntries, meta.getCodec(track), &VideoEntry::codec);
  // A codec that is not in the table leaves the entry without a codec type or config box, but it
  // still gets its square pixel aspect ratio below.
  if (entry != std::end(kVideoEntries)) {
    setCodec(entry->type);
    setCLAP(entry->config(meta.getInit(track)));
  }
  setPASP(PASP(1, 1));
}

// AC3 is described from rate and channels alone, and opus from its init data. Any other codec name
// ends in the last branch, as MP4A with an ESDS.
AudioSampleEntry::AudioSampleEntry(const KXSC::Meta &meta, size_t track) : AudioSampleEntry() {
  setDataReferenceIndex(1);
  setSampleRate(meta.getRate(track));
  setChannelCount(meta.getChannels(track));
  const std::string codec = meta.getCodec(track);
  if (codec == "AC3") {
    setCodec("ac-3");
    setSampleSize(meta.getSize(track));
    setCodecBox(DAC3(meta.getRate(track), meta.getChannels(track)));
  } else if (codec == "opus") {
    setCodec(Opus::kType);
    setCodecBox(DOPS(meta.getInit(track)));
  } else {
    setCodec(MP4A::kType);
    setCodecBox(ESDS(meta, track));
  }
}

// Only "subtitle" sets a codec type. Another codec is logged and the entry is still constructed,
// with the default type.
TextSampleEntry::TextSampleEntry(const KXSC::Meta &meta, size_t track) : TextSampleEntry() {
  setDataReferenceIndex(1);
  if (meta.getCodec(track) == "subtitle") {
    setCodec(TX3G::kType);
  } else {
    VESK_LOG(Info, "not supported codec: %s", meta.getCodec(track).c_str());
  }
}

} // namespace MP4
