// Hands out the queued samples of a movie's tracks in order of time, as packets.
#pragma once

#include "mp4/part_time.h"
#include "mp4/track_header.h"

#include <map>
#include <set>

namespace KXSC {
class Meta;
class Packet;
} // namespace KXSC

namespace Util {
class ResizeablePointer;
}

namespace MP4 {

/// It has no source of its own: a subclass adds the tracks and queues the first sample of each.
class Stream {
public:
  bool hasPacket() const { return !queue_.empty(); }

  /// Takes the earliest sample and queues the next one of its track. The packet has the sample's size, but zeros in
  /// place of its bytes; it is the null packet if nothing is queued.
  void getEarliestPacket(KXSC::Packet &packet, uint64_t &time, size_t &trackId);

  // The rest of a demultiplexer's interface, with nothing behind it.
  void open(Util::ResizeablePointer &) {}
  void initializeMetadata(KXSC::Meta &, size_t, size_t) {}
  bool hasPacket(size_t) const { return false; }
  void getPacket(size_t, KXSC::Packet &, uint64_t &, size_t &) {}
  uint32_t getEarliestPID() const { return UINT32_MAX; }

protected:
  std::map<size_t, TrackHeader> tracks_;
  std::set<PartTime> queue_;
};

} // namespace MP4
