/*
 * Copies stream metadata between Meta objects, either whole or track by track. A whole copy
 * creates the stream, rebuilds each track under a new page name and publishes the result last;
 * remap() does this twice by way of a temporary. merge() instead matches tracks by ID for the
 * current process and adds those it lacks, leaving tracks found on both sides as they are.
 */
#include "base/log.h"
#include "base/threads.h"
#include "stream/kxsc_meta.h"

namespace KXSC {

void Meta::copyStreamFrom(const Meta &other, const std::string &stream) {
  const size_t capacity = std::max(other.trackCount(), kInitialTrackCapacity);
  // If either step fails, the return comes before publishStream(), so this call does not publish a
  // half-built stream.
  if (!createStream(stream, 0) || !streamInit(capacity, other.stream_, other.list_)) return;
  for (size_t idx = 0; idx < trackCount(); ++idx) {
    const Track &source = other.track(idx);
    const std::string name = newTrackPageName(idx);
    setEntryText(idx, EntryField::Page, name);
    // A track that cannot be rebuilt is marked not valid rather than dropped, so later indices
    // still match those of the source.
    if (!source.page || !buildTrack(idx, name, source.capacity(), &source)) setEntry(idx, EntryField::Valid, 0);
    // Data pages do not come along.
    PageTable &table = pages(idx);
    for (uint64_t page = table.getDeleted(); !inMemory_ && page < table.getEndPos(); ++page) {
      table.set(PageField::Avail, 0, page);
    }
  }
  publishStream();
}

void Meta::minimalFrom(const Meta &other) {
  if (&other != this) copyStreamFrom(other, "");
}

void Meta::remap(const std::string &stream) {
  const std::string name = stream.empty() ? streamName_ : stream;
  Meta copy;
  // The temporary is needed because copying straight from this object would rebuild the very
  // stream being read.
  copy.minimalFrom(*this);
  copyStreamFrom(copy, name);
}

void Meta::copyProperties(size_t idx, const Meta &other, size_t source) {
  track(idx).table.copyRecord(other.track(source).table, 0);
  track(idx).storeInit(other.getInit(source));
  setID(idx, other.getID(source));
  setType(idx, other.getType(source));
  setCodec(idx, other.getCodec(source));
  for (const EntryField name : {EntryField::MinKeepAway, EntryField::Ivec})
    setEntry(idx, name, other.entry(source, name));
  for (const EntryField name : {EntryField::Encryption, EntryField::PlayReady, EntryField::Widevine}) {
    setEntryText(idx, name, other.entryText(source, name));
  }
  // The origin is an index in the other object, so it is translated by ID: origin 5 with ID 12
  // becomes 2 if ID 12 sits at index 2 here.
  if (const size_t origin = other.getSourceTrack(source); origin != kNoTrack) {
    setSourceTrack(idx, trackIDToIndex(other.getID(origin), Util::getPid()));
  }
}

void Meta::merge(const Meta &other, bool deleteMissing, bool copyData) {
  const size_t pid = Util::getPid();
  TrackSet missing = other.getValidTracks();
  std::erase_if(missing, [&](size_t source) { return trackIDToIndex(other.getID(source), pid) != kNoTrack; });
  for (const size_t source : missing) {
    TrackCapacity capacity = copyData ? other.track(source).capacity() : kDefaultCapacity;
    const std::string codec = other.getCodec(source);
    const bool raw = isRawVideo(codec);
    if (raw) capacity = {.frameSize = rawFrameSize(codec, other.getWidth(source), other.getHeight(source))};
    const size_t idx = createTrack(capacity);
    if (idx == kNoTrack) return;
    copyProperties(idx, other, source);
    if (copyData && !raw) {
      track(idx).copyFrom(other.track(source));
    } else {
      // The record taken over by copyProperties() would otherwise describe a time span whose media
      // was not copied.
      for (const TrackField time : {TrackField::Firstms, TrackField::Lastms, TrackField::Nowms, TrackField::Fillms})
        setProperty(idx, time, 0);
    }
    validateTrack(idx);
  }
  if (!deleteMissing) return;
  for (const size_t idx : getValidTracks()) {
    // Tracks added above survive this pass, because their IDs exist in the other object.
    if (other.trackIDToIndex(getID(idx), pid) == kNoTrack) releaseTrack(idx);
  }
}

size_t Meta::addCopy(size_t source) {
  if (inMemory_) VESK_LOG(Warn, "Unsupported operation for in-memory streams");
  if (inMemory_ || !track(source).page) return kNoTrack;
  const size_t idx = createTrack(track(source).capacity(), source);
  validateTrack(idx, 0xFF);
  return idx;
}

} // namespace KXSC
