/*
 * Creates, attaches, follows and takes down the pages that hold a stream's metadata. A writer
 * fills a fresh page before publishing it; a reader attaches it by name and picks up the valid
 * tracks in refresh. Replacing the page or ending the stream sets a flag in the old page, on which
 * reloadReplacedPagesIfNeeded moves a reader on. stream_ and list_ are views into page_, so they
 * are replaced and dropped along with it. clear takes the stream down only for a writer.
 */
#include "stream/kxsc_meta.h"

#include "base/log.h"
#include "base/util.h"
#include "ipc/page_names.h"

#include <cerrno>
#include <cstring>

namespace KXSC {

Meta::Meta(const std::string &stream, bool master, bool autoBackOff) { reInit(stream, master, autoBackOff); }

void Meta::reInit(const std::string &stream, bool master, bool autoBackOff) {
  // Without a name the tables are private, whatever master says.
  if (master || stream.empty()) {
    if (createStream(stream, kInitialTrackCapacity)) publishStream();
    return;
  }
  clear();
  master_ = false;
  streamName_ = stream;
  if (attachStream(autoBackOff)) refresh();
}

bool Meta::createStream(const std::string &stream, size_t capacity) {
  clear();
  streamName_ = stream;
  inMemory_ = stream.empty();
  if (!inMemory_) {
    VESK_LOG(High, "Creating meta page for stream %s", stream.c_str());
    if (Meta predecessor(stream, false, false); predecessor.page_) {
      VESK_LOG(Fail, "Re-claiming page %s", predecessor.page_.name.c_str());
      show_stackframe();
      // Taken down as by its own writer, so that its pages are freed and its readers move on.
      predecessor.setMaster(true);
    }
  }
  return streamInit(capacity);
}

bool Meta::streamInit(size_t capacity, const Table<StreamField> &stream, const Table<EntryField> &list) {
  const uint64_t listSize = tableSize(layoutOf<EntryField>(), std::min<uint64_t>(capacity, UINT32_MAX));
  SizedLayout<StreamField> layout;
  layout.sizeOf(StreamField::Tracks) = static_cast<uint32_t>(std::min<uint64_t>(listSize, UINT32_MAX));
  const uint64_t size = tableSize(layout, 1);
  IPC::sharedPage page;
  if (size > UINT32_MAX || !page.prepare(IPC::PageName::meta(streamName_), size)) {
    VESK_LOG(Fail, "Failed to re-allocate %smemory for main metadata: %s", inMemory_ ? "" : "shared ",
             strerror(ENOMEM));
    return false;
  }
  page.master = false;
  // Up to here stream_ and list_ are unchanged, so resizeTrackList only has to put page_ back
  // after a failure.
  page_ = std::move(page);
  stream_ = Table<StreamField>(layOutTable(page_.mapped, layout, 1));
  stream_.addRecords(1);
  stream_.copyRecord(stream, 0);
  char *listArea = stream_.getPointer(stream_.field(StreamField::Tracks));
  list_ = Table<EntryField>(layOutTable(listArea, layoutOf<EntryField>(), static_cast<uint32_t>(capacity)));
  list_.copyRing(list);
  return true;
}

void Meta::publishStream() {
  // Comes before the stream, because attachStream judges by the stream's flag alone.
  list_.setReady();
  stream_.setReady();
  if (!inMemory_) page_.publish();
}

bool Meta::resizeTrackList(size_t capacity) {
  if (!page_) return false;
  capacity = std::max(capacity, trackCount());
  VESK_LOG(Info, "Resizing metadata track list from %u to %zu", list_.getRCount(), capacity);
  IPC::sharedPage oldPage = std::move(page_);
  Table<StreamField> oldStream = stream_;
  // streamInit replaces stream_ and list_ before it copies from its arguments, so it gets copies;
  // oldPage keeps their memory mapped.
  if (!streamInit(capacity, oldStream, Table<EntryField>(list_))) {
    page_ = std::move(oldPage);
    return false;
  }
  // The new page is published before the old one's flag sends readers looking for it. A stream
  // still being built stays unpublished.
  if (oldStream.isReady()) publishStream();
  oldStream.setReload();
  return true;
}

bool Meta::attachStream(bool autoBackOff) {
  detachStream();
  const std::string name = IPC::PageName::meta(streamName_);
  page_.init(name, 0, false, autoBackOff);
  if (!page_ && autoBackOff) VESK_LOG(Info, "Page %s not found", name.c_str());
  stream_ = Table<StreamField>(Util::RelAccX(page_.mapped));
  list_ = Table<EntryField>(stream_.nested(stream_.field(StreamField::Tracks)));
  return stream_.isReady();
}

void Meta::detachStream() {
  stream_ = {};
  list_ = {};
  page_.close();
}

bool Meta::hasTrackList() const {
  if (!list_.isReady()) VESK_LOG(Info, "No track pointer, not refreshing.");
  return list_.isReady();
}

bool Meta::attachTrack(size_t idx) {
  IPC::sharedPage page(entryText(idx, EntryField::Page), 0, false, false);
  if (!page) return false;
  // Touched only once the page is open, so a failure leaves the earlier views as they were.
  Track &attached = tracks_[idx];
  attached.attach(page.mapped);
  attached.page = std::move(page);
  return true;
}

void Meta::refresh() {
  if (!hasTrackList()) return;
  for (size_t idx = 0; idx < trackCount(); ++idx) {
    // A track whose page is missing stays behind unattached, for the next reload to try again.
    if (trackValid(idx) && tracks_.try_emplace(idx).second) attachTrack(idx);
  }
}

bool Meta::reloadReplacedPagesIfNeeded() {
  if (inMemory_ || !hasTrackList()) return false;
  if (stream_.isReload() || stream_.isExit()) {
    VESK_LOG(Info, "Reloading entire metadata");
    // The old track views are kept until the new page is ready. The stream's own views have
    // changed either way, hence true.
    if (attachStream(true)) {
      dropTracks();
      refresh();
    }
    return true;
  }
  bool changed = false;
  for (size_t idx = 0; idx < trackCount(); ++idx) {
    if (!trackValid(idx) || !track(idx).table.isReload()) continue;
    changed = true;
    invalidate(idx);
    const std::string name = entryText(idx, EntryField::Page);
    VESK_LOG(VeryHigh, "%s track: %s", tracks_.contains(idx) ? "Reloading" : "Loading", name.c_str());
    if (!attachTrack(idx)) {
      VESK_LOG(Warn, "Failed to load page %s, retrying later", name.c_str());
      tracks_.erase(idx);
    }
  }
  return changed;
}

void Meta::invalidate(size_t idx) const {
  if (onTrackInvalidated_) onTrackInvalidated_(idx);
}

void Meta::dropTracks() {
  for (const auto &[idx, track] : tracks_) invalidate(idx);
  tracks_.clear();
}

void Meta::takeStreamDown() {
  IPC::semaphore lock;
  lock.openLock(IPC::SemaphoreName::tracks(streamName_));
  // The takedown goes on after a second even without the lock, so an owner that died with it
  // cannot block this; hence the check before post.
  lock.tryWaitOneSecond();
  // Another thread may have moved the track list when it added a track.
  if (stream_.isReload() && !attachStream(false)) return;
  if (stream_.isExit()) return;
  for (size_t idx = 0; idx < trackCount(); ++idx) releaseTrack(idx);
  // The name goes first, so that a reader who sees the flag cannot attach to this page again.
  if (page_.isCurrent()) IPC::sharedPage::retire(page_.name);
  stream_.setExit();
  if (lock.locked()) lock.post();
  lock.unlink();
}

void Meta::clear() {
  // Needs the pages and tracks, so it precedes detachStream and dropTracks.
  if (master_ && *this) takeStreamDown();
  detachStream();
  dropTracks();
  jitterTimers_.clear();
  // A cleared object counts as a writer again; reInit sets this to false for a reader after
  // calling clear.
  master_ = true;
  inMemory_ = false;
  streamName_.clear();
}

} // namespace KXSC
