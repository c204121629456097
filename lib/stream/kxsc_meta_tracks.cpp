#include "base/log.h"
#include "base/threads.h"
#include "base/timing.h"
#include "ipc/page_names.h"
#include "stream/kxsc_meta.h"

#include <cerrno>
#include <cstring>

namespace KXSC {
namespace {

void logResize(size_t idx, const char *reason, const TrackCapacity &from, const TrackCapacity &to) {
  if (to.frameSize) {
    VESK_LOG(Medium, "Track %zu resizing (reason: %s): frameSize %zu -> %zu", idx, reason, from.frameSize,
             to.frameSize);
    return;
  }
  VESK_LOG(Medium, "Track %zu resizing (reason: %s): frags %zu->%zu, keys %zu->%zu, parts %zu->%zu, pages %zu->%zu",
           idx, reason, from.fragments, to.fragments, from.keys, to.keys, from.parts, to.parts, from.pages, to.pages);
}

} // namespace

std::atomic<uint8_t> trackValidMask{0xFF};
std::atomic<uint8_t> trackValidDefault{0xFF};

bool Meta::lockTracks(IPC::semaphore &lock, const char *verb, const char *refusal) {
  if (inMemory_) return true;
  lock.openLock(IPC::SemaphoreName::tracks(streamName_));
  if (!lock) {
    VESK_LOG(Fail, "Could not open semaphore to %s track!", verb);
    return false;
  }
  lock.wait();
  if (stream_.isReady() && !stream_.isExit()) reloadReplacedPagesIfNeeded();
  if (stream_.isExit()) VESK_LOG(Fail, "%s", refusal);
  return !stream_.isExit();
}

std::string Meta::newTrackPageName(size_t idx) const { return IPC::PageName::track(streamName_, Util::getPid(), idx); }

bool Meta::buildTrack(size_t idx, const std::string &pageName, const TrackCapacity &capacity, const Track *source) {
  const auto size = trackPageSize(capacity);
  Track built;
  if (!size || !built.page.prepare(pageName, *size)) {
    VESK_LOG(Fail, "Failed to re-allocate %smemory for track %zu: %s", inMemory_ ? "" : "shared ", idx,
             strerror(size ? ENOMEM : EOVERFLOW));
    return false;
  }
  built.page.master = false;
  built.initializeTrack(built.page.mapped, capacity);
  if (source) built.copyFrom(*source);
  built.table.setReady();
  if (!inMemory_) built.page.publish();

  Track &current = tracks_[idx];
  current.table.setReload();
  built.frameRate = std::move(current.frameRate);
  built.closed = current.closed;
  current = std::move(built);
  return true;
}

size_t Meta::createTrack(const TrackCapacity &capacity, size_t source) {
  IPC::semaphore lock;
  if (!lockTracks(lock, "add", "Not adding track: stream is shutting down")) return kNoTrack;
  const size_t idx = trackCount();
  if (list_.isFull() && !resizeTrackList(idx ? 2 * idx : kInitialTrackCapacity)) return kNoTrack;
  const std::string name = newTrackPageName(idx);
  const Track *original = source == kNoTrack ? nullptr : &track(source);
  if (original) VESK_LOG(Info, "Allocating page %s", name.c_str());
  if (!buildTrack(idx, name, capacity, original)) return kNoTrack;
  list_.setText(EntryField::Page, name, idx);
  list_.set(EntryField::Pid, Util::getPid(), idx);
  list_.set(EntryField::SourceTid, source, idx);
  list_.addRecords(1);
  return idx;
}

size_t Meta::addTrack(size_t fragments, size_t keys, size_t parts, size_t pages, bool makeValid, size_t frameSize) {
  const size_t idx = createTrack({fragments, keys, parts, pages, frameSize});
  if (makeValid) validateTrack(idx);
  return idx;
}

void Meta::validateTrack(size_t idx, uint8_t valid) {
  markUpdated(idx);
  setEntry(idx, EntryField::Valid, valid);
}

void Meta::markUpdated(size_t idx) { setEntry(idx, EntryField::LastUpdate, Util::bootSecs()); }

void Meta::markUpdatedOften(size_t idx) {
  // Most calls fall in the second that is already stored, and a load leaves the readers' cache line alone.
  const uint64_t now = Util::bootSecs();
  if (entry(idx, EntryField::LastUpdate) != now) setEntry(idx, EntryField::LastUpdate, now);
}

bool Meta::resizeTrack(size_t idx, size_t fragments, size_t keys, size_t parts, size_t pages, const char *reason,
                       size_t frameSize) {
  const Track &old = track(idx);
  if (!old.page) return false;
  invalidate(idx);
  const auto capacity = TrackCapacity{fragments, keys, parts, pages, frameSize}.atLeast(old.occupancy());
  logResize(idx, reason, old.capacity(), capacity);
  return buildTrack(idx, old.page.name, capacity, &old);
}

bool Meta::reserveTrack(size_t idx, const TrackCapacity &least, const char *reason) {
  const TrackCapacity current = track(idx).capacity(), wanted = current.atLeast(least);
  return wanted == current ||
         resizeTrack(idx, wanted.fragments, wanted.keys, wanted.parts, wanted.pages, reason, wanted.frameSize);
}

void Meta::releaseDataPage(size_t idx, uint64_t record) {
  if (inMemory_ || !pages(idx).get(PageField::Avail, record)) return;
  IPC::sharedPage::retire(IPC::PageName::data(streamName_, idx, pages(idx).get(PageField::FirstKey, record)));
}

void Meta::releaseTrack(size_t idx) {
  if (tracks_.contains(idx)) invalidate(idx);
  setEntry(idx, EntryField::Valid, 0);
  if (!inMemory_ && track(idx).table.isReload()) attachTrack(idx);
  for (uint64_t record = pages(idx).getDeleted(); record < pages(idx).getEndPos(); ++record) {
    releaseDataPage(idx, record);
  }
  track(idx).page.retire();
  tracks_.erase(idx);
}

void Meta::removeTrack(size_t idx) {
  if (getValidTracks().contains(idx)) releaseTrack(idx);
}

void Meta::removeEmptyTracks() {
  reloadReplacedPagesIfNeeded();
  for (const size_t idx : getValidTracks()) {
    if (track(idx).isEmpty()) releaseTrack(idx);
  }
}

bool Meta::claimTrack(size_t idx) {
  IPC::semaphore lock;
  if (!lockTracks(lock, "claim", "Not claiming track: stream page is shutting down")) return false;
  if (isClaimed(idx)) {
    VESK_LOG(Fail, "Cannot claim track: already claimed by PID %" PRIu64, isClaimedBy(idx));
    return false;
  }
  setEntry(idx, EntryField::Pid, Util::getPid());
  return isClaimed(idx);
}

void Meta::abandonTrack(size_t idx) {
  if (isClaimedBy(idx) == static_cast<uint64_t>(Util::getPid())) return breakClaim(idx);
  VESK_LOG(Fail, "Cannot abandon track: is claimed by PID %" PRIu64 ", not us", isClaimedBy(idx));
}

Meta::TrackSet Meta::usableTracks(uint8_t mask, bool skipEmpty) const {
  TrackSet usable;
  if (!*this && !inMemory_) {
    VESK_LOG(Info, "Shared metadata not ready yet - no tracks valid");
    return usable;
  }
  for (const auto &[idx, track] : tracks_) {
    const uint64_t valid = trackValid(idx), owner = isClaimedBy(idx);
    const bool visible = (valid & mask) || (valid && owner == static_cast<uint64_t>(Util::getPid()));
    if (!visible || !track.table.isReady() || (ignoredPid_ && owner == ignoredPid_)) continue;
    if (skipEmpty && track.isEmpty()) continue;
    // An encrypted copy hides its clear source.
    if (getSourceTrack(idx) != kNoTrack && !getEncryption(idx).empty()) usable.erase(getSourceTrack(idx));
    usable.insert(idx);
  }
  return usable;
}

Meta::TrackSet Meta::getMySourceTracks(uint64_t pid) const {
  TrackSet owned;
  for (size_t idx = 0; !inMemory_ && idx < trackCount(); ++idx) {
    if (trackValid(idx) && isClaimedBy(idx) == pid) owned.insert(idx);
  }
  return owned;
}

bool Meta::trackLoaded(size_t idx) const {
  if (!trackValid(idx)) return false;
  if (!tracks_.contains(idx)) VESK_LOG(Info, "Track %zu is not yet loaded", idx);
  return tracks_.contains(idx);
}

size_t Meta::trackIDToIndex(size_t id, size_t pid) const {
  for (size_t idx = 0; idx < trackCount(); ++idx) {
    if (getID(idx) == id && (!pid || isClaimedBy(idx) == pid)) return idx;
  }
  return kNoTrack;
}

size_t Meta::mainTrack() const {
  if (!trackCount()) return kNoTrack;
  const TrackSet valid = getValidTracks();
  for (const char *type : {"video", "audio"}) {
    const auto found = std::ranges::find_if(valid, [&](size_t idx) { return getType(idx) == type; });
    if (found != valid.end()) return *found;
  }
  return valid.empty() ? kNoTrack : *valid.begin();
}

} // namespace KXSC
