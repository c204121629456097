// Lets an input that starts again carry on with the tracks that an earlier one left behind.
#include "base/log.h"
#include "stream/kxsc_meta.h"

namespace KXSC {
namespace {

/// Null when the track is free and fits the description; else the reason, which may be empty.
const char *obstacleToResuming(const Meta &meta, size_t idx, const TrackMetadata &wanted) {
  if (meta.isClaimed(idx)) return "Still claimed";
  if (meta.getType(idx) != wanted.type) return "Type mismatch";
  if (meta.getCodec(idx) != wanted.codec) return "Codec mismatch";
  if (meta.getInit(idx) != wanted.init) return "Init mismatch";
  if (wanted.type == "audio" && (meta.getRate(idx) != wanted.rate || meta.getSize(idx) != wanted.size ||
                                 meta.getChannels(idx) != wanted.channels)) {
    return "";
  }
  if (wanted.type == "video" && meta.getWidth(idx) != wanted.width) return "Width mismatch";
  if (wanted.type == "video" && meta.getHeight(idx) != wanted.height) return "Height mismatch";
  return nullptr;
}

void describePictureOrSound(Meta &meta, size_t idx, const TrackMetadata &description) {
  if (description.type == "audio") {
    meta.setRate(idx, description.rate);
    meta.setSize(idx, description.size);
    meta.setChannels(idx, description.channels);
  } else if (description.type == "video") {
    meta.setWidth(idx, description.width);
    meta.setHeight(idx, description.height);
    meta.setFpks(idx, description.fpks);
  }
}

} // namespace

size_t Meta::resumeTrack(const TrackMetadata &description, uint8_t mask, bool verbose) {
  const char *codec = description.codec.c_str(), *type = description.type.c_str();
  for (const size_t idx : usableTracks(mask, false)) {
    if (verbose) VESK_LOG(Info, "Checking track %zu...", idx);
    if (const char *obstacle = obstacleToResuming(*this, idx, description)) {
      if (verbose && *obstacle) VESK_LOG(Info, "T%zu: %s", idx, obstacle);
    } else if (!claimTrack(idx)) {
      VESK_LOG(Warn, "Failed to claim track %zu (%s %s) for resuming! Creating instead...", idx, codec, type);
    } else {
      VESK_LOG(Info, "Resuming track %zu: %s %s", idx, codec, type);
      if (description.type == "video" && description.fpks) setFpks(idx, description.fpks);
      if (description.id) setID(idx, description.id);
      return idx;
    }
  }
  return kNoTrack;
}

void Meta::describeTrack(size_t idx, const TrackMetadata &description) {
  setType(idx, description.type);
  setCodec(idx, description.codec);
  setLang(idx, description.lang);
  setID(idx, description.id);
}

size_t Meta::addOrResumeTrack(const TrackMetadata &description) {
  reloadReplacedPagesIfNeeded();
  if (const size_t resumed = resumeTrack(description, 0xFF, true); resumed != kNoTrack) {
    markUpdated(resumed);
    return resumed;
  }
  const size_t frameSize = rawFrameSize(description.codec, description.width, description.height);
  const size_t idx = createTrack(frameSize ? TrackCapacity{.frameSize = frameSize} : kDefaultCapacity);
  if (idx == kNoTrack) {
    VESK_LOG(Fail, "Could not create new track %zu: %s %s", idx, description.codec.c_str(), description.type.c_str());
    return idx;
  }
  VESK_LOG(Info, "Creating new track %zu: %s %s", idx, description.codec.c_str(), description.type.c_str());
  describeTrack(idx, description);
  describePictureOrSound(*this, idx, description);
  setInit(idx, description.init);
  validateTrack(idx);
  return idx;
}

size_t Meta::addOrResumeDelayedTrack(const TrackMetadata &description) {
  if (const size_t resumed = resumeTrack(description, trackValidMask, false); resumed != kNoTrack) return resumed;
  const size_t idx = addDelayedTrack();
  if (idx == kNoTrack) return idx;
  VESK_LOG(Info, "Creating new (delayed) track %zu: %s %s", idx, description.codec.c_str(), description.type.c_str());
  describeTrack(idx, description);
  // Here the description has the last word over what the init data says.
  setInit(idx, description.init);
  describePictureOrSound(*this, idx, description);
  return idx;
}

} // namespace KXSC
