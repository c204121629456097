#include "mp4/track_header.h"

#include "base/log.h"
#include "mp4/movie_headers.h"

#include <map>

namespace MP4 {
namespace {

constexpr uint32_t kTextLengthSize = 2;

int32_t offsetToMs(int64_t ticks, int64_t timeScale) {
  if (ticks == 0 || timeScale == 0) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(ticks * 1000 / timeScale, INT32_MIN, INT32_MAX));
}

} // namespace

void TrackHeader::read(const TRAK &trak) {
  static_cast<TrackDescription &>(*this) = describeTrack(trak);
  tables_ = TableIndex(sampleTablesOf(trak), timeScale, trackType == "video");
  if (incompatibility.empty()) incompatibility = tables_.fault();
  decodeTime_ = tables_.endTicks();
  timedText_ = sampleEntryType == "tx3g";
}

void TrackHeader::read(const TREX &trex) {
  if (trex.isType(TREX::kType)) defaults_.emplace().copyFrom(trex);
}

void TrackHeader::nextMoof() {
  inFragment_ = true;
  fragment_ = {};
}

void TrackHeader::revertToMoov() {
  inFragment_ = false;
  fragment_ = {};
  decodeTime_ = tables_.endTicks();
}

uint64_t TrackHeader::read(const TRAF &traf, uint64_t moofPos, uint64_t previousEnd) {
  return addFragment(traf, {.position = traf.getChild<TFHD>().getDefaultBaseIsMoof() ? moofPos : previousEnd});
}

void TrackHeader::read(const TRAF &traf) { addFragment(traf, {.relative = true}); }

uint64_t TrackHeader::addFragment(const TRAF &traf, FragmentIndex::Cursor base) {
  if (!inFragment_) VESK_LOG(Warn, "Reading TRAF box header without signalling start of next MOOF box first!");
  if (const auto tfhd = traf.getChild<TFHD>(); tfhd.has(TFHD::BaseOffset)) base = {tfhd.getBaseDataOffset()};
  if (const auto tfdt = traf.getChild<TFDT>()) decodeTime_ = tfdt.getBaseMediaDecodeTime();
  base.clock = SampleClock::at(decodeTime_, timeScale);

  const auto end = fragment_.add(traf, defaults_ ? &*defaults_ : nullptr, base, timeScale);
  decodeTime_ = end.clock.ticks;
  return end.position;
}

Sample TrackHeader::getSample(uint64_t index, uint64_t moofPos) {
  if (index >= size()) return {};
  Sample sample = inFragment_ ? fragment_.at(index, moofPos, timeScale) : tables_.at(index);
  sample.timeOffset = offsetToMs(sample.offsetTicks, static_cast<int64_t>(timeScale));
  if (timedText_ && sample.size >= kTextLengthSize) {
    sample.position += kTextLengthSize;
    sample.size -= kTextLengthSize;
  }
  return sample;
}

void TrackHeader::getPart(uint64_t index, uint64_t *offset, uint32_t *size, uint64_t *timestamp, int32_t *timeOffset,
                          bool *keyframe, uint64_t moofPos) {
  if (index >= this->size()) return;
  const Sample sample = getSample(index, moofPos);
  if (offset) *offset = sample.position;
  if (size) *size = sample.size;
  if (timestamp) *timestamp = sample.time;
  if (timeOffset) *timeOffset = sample.timeOffset;
  if (keyframe) *keyframe = sample.keyframe;
}

std::vector<TrackHeader> readTracks(const MOOV &moov) {
  const uint32_t movieTimeScale = moov.getChild<MVHD>().getTimeScale();
  std::map<size_t, TREX> defaults;
  for (const TREX &trex : moov.getChild<MVEX>().getChildren<TREX>()) defaults.emplace(trex.getTrackID(), trex);

  std::vector<TrackHeader> tracks;
  for (const TRAK &trak : moov.getChildren<TRAK>()) {
    if (tracks.size() == kMaxTracks) {
      VESK_LOG(Warn, "Ignoring all tracks after the first %zu", kMaxTracks);
      break;
    }
    TrackHeader &track = tracks.emplace_back();
    track.read(trak);
    track.movieTimeScale = movieTimeScale;
    if (const auto trex = defaults.extract(track.trackId)) track.read(trex.mapped());
  }
  return tracks;
}

void readFragment(std::span<TrackHeader> tracks, const MOOF &moof, uint64_t moofPos) {
  for (TrackHeader &track : tracks) track.nextMoof();
  uint64_t dataEnd = moofPos;
  for (const TRAF &traf : moof.getChildren<TRAF>()) {
    const auto track = std::ranges::find(tracks, traf.getChild<TFHD>().getTrackID(), &TrackHeader::trackId);
    if (track != tracks.end()) dataEnd = track->read(traf, moofPos, dataEnd);
  }
}

} // namespace MP4
