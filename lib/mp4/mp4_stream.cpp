/*
 * Serves one sample per call from a queue that holds at most one entry for the track just served,
 * its next sample.
 */
#include "mp4/mp4_stream.h"

#include "stream/kxsc_packet.h"

namespace MP4 {

void Stream::getEarliestPacket(KXSC::Packet &packet, uint64_t &time, size_t &trackId) {
  if (queue_.empty()) {
    // `time` and `trackId` keep the caller's values here.
    packet.null();
    return;
  }
  // Elements of a set are constant, so the entry is taken out, advanced and inserted again under
  // its new time.
  PartTime part = queue_.extract(queue_.begin()).value();
  time = part.time;
  trackId = part.trackId;
  const std::string zeros(part.size, '\0');
  packet.genericFill(time, part.offset, static_cast<uint32_t>(trackId), zeros.empty() ? nullptr : zeros.data(),
                     zeros.size(), 0, part.keyframe);

  TrackHeader &track = tracks_[trackId];
  // A track that has run out simply stays out of the queue.
  if (++part.index >= track.size()) return;
  track.getPart(part.index, &part.bpos, &part.size, &part.time, &part.offset, &part.keyframe);
  queue_.insert(part);
}

} // namespace MP4
