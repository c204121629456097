#include "base/log.h"
#include "codec/adts.h"
#include "codec/h264.h"
#include "codec/h265.h"
#include "stream/kxsc_meta.h"

namespace KXSC {
namespace {

constexpr uint64_t kDefaultFragmentMs = 1900;

void derivePicture(Meta &meta, size_t idx, uint64_t width, uint64_t height, double fps) {
  if (!meta.getWidth(idx) || !meta.getHeight(idx)) {
    meta.setWidth(idx, width);
    meta.setHeight(idx, height);
  }
  if (fps >= 1 && !meta.getFpks(idx))
    meta.setFpks(idx, static_cast<uint64_t>(std::min<double>(fps * 1000, UINT32_MAX)));
}

void deriveFromH264(Meta &meta, size_t idx, const std::string &init) {
  if (const h264::initData record(init); record)
    return derivePicture(meta, idx, record.width, record.height, record.fps);
  VESK_LOG(Warn, "Invalid H264 init data received!");
}

void deriveFromHevc(Meta &meta, size_t idx, const std::string &init) {
  const h265::metaInfo picture = h265::initData(init).getMeta();
  derivePicture(meta, idx, picture.width, picture.height, picture.fps);
}

/// What the configuration leaves open is guessed only when the container has not said it.
void deriveFromAac(Meta &meta, size_t idx, const std::string &init) {
  const uint32_t rate = aac::AudSpecConf::rate(init);
  if ((init.size() >= 2 && rate) || !meta.getRate(idx)) meta.setRate(idx, rate);
  if (aac::AudSpecConf::givesChannels(init) || !meta.getChannels(idx)) {
    meta.setChannels(idx, aac::AudSpecConf::channels(init));
  }
}

void deriveFromOpus(Meta &meta, size_t idx, const std::string &init) {
  Util::ByteReader identification(init);
  meta.setRate(idx, 48000);
  meta.setSize(idx, 16);
  meta.setChannels(idx, identification.skip(9) ? identification.bigEndian(1).value_or(2) : 2);
}

void deriveFromFlac(Meta &meta, size_t idx, const std::string &init) {
  Util::ByteReader streamInfo(init);
  // Some containers keep the stream marker and the block's header in front.
  streamInfo.skip(init.starts_with("fLaC") ? 18 : 10);
  const uint32_t sound = streamInfo.u32();
  if (!streamInfo.ok()) return;
  meta.setRate(idx, sound >> 12);
  meta.setChannels(idx, (sound >> 9 & 7) + 1);
  meta.setSize(idx, (sound >> 4 & 31) + 1);
}

constexpr std::pair<std::string_view, void (*)(Meta &, size_t, const std::string &)> kDerivations[] = {
    {"H264", deriveFromH264},
    {"HEVC", deriveFromHevc},
    {"AAC", deriveFromAac},
    {"opus", deriveFromOpus},
    {"FLAC", deriveFromFlac}};

} // namespace

std::string Meta::entryText(size_t idx, EntryField name) const {
  return idx < trackCount() ? list_.getText(name, idx) : std::string();
}

void Meta::setEntryText(size_t idx, EntryField name, std::string_view text) {
  if (idx < trackCount()) list_.setText(name, text, idx);
}

uint64_t Meta::getMinimumFragmentDuration() const {
  const uint64_t stored = stream_.get(StreamField::MinFragDuration);
  return stored ? stored : kDefaultFragmentMs;
}

void Meta::setBootMsOffset(int64_t ms) {
  VESK_LOG(DontEven, "Setting streamBootMsOffsetField to %" PRId64, ms);
  stream_.set(StreamField::BootMsOffset, ms);
}

void Meta::setUTCOffset(int64_t ms, uint8_t source) {
  stream_.set(StreamField::UtcOffset, ms);
  stream_.set(StreamField::UtcSource, source);
}

uint64_t Meta::getFirstms(size_t idx) const {
  return std::max(property(idx, TrackField::Firstms), limiter_ ? limiter_->start : 0);
}

uint64_t Meta::getLastms(size_t idx) const {
  return std::min(property(idx, TrackField::Lastms), limiter_ ? limiter_->end : UINT64_MAX);
}

uint64_t Meta::getDuration(size_t idx) const {
  const uint64_t first = getFirstms(idx);
  return std::max(getLastms(idx), first) - first;
}

uint64_t Meta::getLastUpdated() const {
  uint64_t latest = 0;
  for (const size_t idx : getValidTracks()) latest = std::max(latest, getLastUpdated(idx));
  return latest;
}

void Meta::setID(size_t idx, size_t id) {
  setEntry(idx, EntryField::Id, id);
  setProperty(idx, TrackField::Id, id);
}

void Meta::setType(size_t idx, std::string_view type) {
  setEntryText(idx, EntryField::Type, type);
  track(idx).table.setText(TrackField::Type, type);
}

void Meta::setCodec(size_t idx, std::string_view codec) {
  setEntryText(idx, EntryField::Codec, codec);
  track(idx).table.setText(TrackField::Codec, codec);
}

void Meta::setInit(size_t idx, std::string_view init) {
  const std::string codec = track(idx).table.getText(TrackField::Codec);
  for (const auto &[name, derive] : kDerivations) {
    if (codec == name) derive(*this, idx, std::string(init));
  }
  track(idx).storeInit(init);
}

void Meta::setLastms(size_t idx, uint64_t ms) {
  setProperty(idx, TrackField::Lastms, ms);
  upNowms(idx, ms);
}

void Meta::upNowms(size_t idx, uint64_t ms) {
  if (ms > getNowms(idx)) setNowms(idx, ms);
}

} // namespace KXSC
