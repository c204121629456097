#include "stream/packet_sorter.h"

#include <algorithm>
#include <utility>

namespace Util {

void packetSorter::setSyncMode(bool sync) {
  syncMode = sync;
  for (const sortedPageInfo &entry : std::exchange(entries, {})) insert(entry);
}

uint64_t packetSorter::nonGhost() const {
  const auto found = std::ranges::find_if(entries, [](const auto &entry) { return !entry.ghost && !entry.moved; });
  return found == entries.end() ? 0 : found->time;
}

bool packetSorter::hasEntry(size_t track) const {
  return std::ranges::find(entries, track, &sortedPageInfo::track) != entries.end();
}

void packetSorter::getTrackList(std::set<size_t> &tracks) const {
  tracks.clear();
  for (const sortedPageInfo &entry : entries) tracks.insert(entry.track);
}

void packetSorter::getTrackList(std::map<size_t, uint64_t> &times) const {
  times.clear();
  for (const sortedPageInfo &entry : entries) times[entry.track] = entry.time;
}

void packetSorter::insert(sortedPageInfo entry) {
  const auto place = syncMode ? std::lower_bound(entries.begin(), entries.end(), entry) : entries.end();
  if (place == entries.end() || entry < *place) entries.insert(place, entry);
}

void packetSorter::replaceFirst(sortedPageInfo entry) {
  if (!entries.empty()) entries.erase(entries.begin());
  insert(entry);
}

void packetSorter::moveFirstToEnd() {
  if (syncMode || entries.empty()) return;
  entries.front().moved = true;
  replaceFirst(entries.front());
}

void packetSorter::dropTrack(size_t track) {
  const auto found = std::ranges::find(entries, track, &sortedPageInfo::track);
  if (found != entries.end()) entries.erase(found);
}

} // namespace Util
