/*
 * Names data pages, finds the page for a value, and answers which tracks are selected and which of
 * them is the main one.
 */
#include "io.h"

#include "base/log.h"
#include "ipc/page_names.h"

namespace Vesk {

std::string dataPageName(const std::string &stream, const KXSC::Meta &meta, size_t track, size_t page) {
  return IPC::PageName::data(stream, track, meta.pages(track).get(KXSC::PageField::FirstKey, page));
}

// Needs `field` to ascend over the pages. With values 0, 10 and 20, looking for 15 stops at the
// third page and steps back to the second.
size_t findPage(const KXSC::PageTable &pages, KXSC::PageField field, uint64_t value) {
  const uint64_t first = pages.getDeleted();
  const uint64_t later =
      KXSC::findFirst(first, pages.getEndPos(), [&](uint64_t page) { return pages.get(field, page) > value; });
  return later > first ? later - 1 : first;
}

void InOutBase::setStreamName(std::string name) {
  streamName = std::move(name);
  Util::setStreamName(streamName);
}

// The answer is cached, even `KXSC::kNoTrack`, until `trackSelectionChanged` resets it. Tracks not
// loaded are passed over.
size_t InOutBase::getMainSelectedTrack() {
  if (mainSelectedTrack) return *mainSelectedTrack;
  mainSelectedTrack = KXSC::kNoTrack;
  for (const auto &[track, viewer] : selectedTracks) {
    if (!meta.trackLoaded(track)) continue;
    mainSelectedTrack = track;
    if (meta.getType(track) == "video") break;
  }
  return *mainSelectedTrack;
}

std::set<size_t> InOutBase::selectedTrackSet() const {
  std::set<size_t> tracks;
  for (const auto &[track, viewer] : selectedTracks) tracks.insert(track);
  return tracks;
}

} // namespace Vesk
