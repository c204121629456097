// The queue from which an output takes the next packet that it sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace Util {

/// Where a track's next packet is.
struct sortedPageInfo {
  /// By time, then by track.
  bool operator<(const sortedPageInfo &other) const {
    return time != other.time ? time < other.time : track < other.track;
  }

  size_t track = 0;
  uint64_t time = 0;
  /// In the track's current data page.
  uint64_t offset = 0;
  uint64_t partIndex = 0;
  /// Stands for a packet that is not available.
  bool ghost = false;
  /// Was rotated to the back.
  bool moved = false;
};

/// In sync mode, the default, entries are ordered and unique by time and track; in FIFO mode they keep their order of
/// arrival.
class packetSorter {
public:
  void setSyncMode(bool sync);
  bool getSyncMode() const { return syncMode; }

  size_t size() const { return entries.size(); }
  /// Valid until the next change; null when empty.
  const sortedPageInfo *begin() const { return entries.empty() ? nullptr : entries.data(); }
  /// The time of the first entry that is neither ghost nor moved; 0 without one.
  uint64_t nonGhost() const;
  bool hasEntry(size_t track) const;
  void getTrackList(std::set<size_t> &tracks) const;
  /// A track's last entry gives its time.
  void getTrackList(std::map<size_t, uint64_t> &times) const;

  void insert(sortedPageInfo entry);
  void replaceFirst(sortedPageInfo entry);
  /// In FIFO mode only.
  void moveFirstToEnd();
  /// Removes the track's first entry.
  void dropTrack(size_t track);
  void clear() { entries.clear(); }

private:
  bool syncMode = true;
  // About one entry per track: an array is searched in logarithmic time and allocates nothing per packet.
  std::vector<sortedPageInfo> entries;
};

} // namespace Util
