#include "base/log.h"
#include "stream/kxsc_meta.h"

#include <cstring>

namespace KXSC {
namespace {

/// Tracks other than video get a key at least this often.
constexpr uint64_t kKeyIntervalMs = 2047;

std::atomic<bool> latePacketReported, lateFrameReported;

bool isLate(size_t idx, uint64_t last, uint64_t time, std::atomic<bool> &reported) {
  if (time >= last) return false;
  const bool first = !reported.exchange(true);
  VESK_LOG_AT(first ? Util::LogLevel::Error : Util::LogLevel::High,
              "Received packets for track %zu in wrong order (%" PRIu64 " < %" PRIu64 ") - ignoring!%s", idx, time,
              last, first ? " Further messages on HIGH level." : "");
  return true;
}

/// The newest part carries the last gap until the next packet tells its real duration.
void addPart(PartTable &parts, uint64_t part, uint64_t gap, uint64_t dataSize, int64_t offset) {
  const uint64_t duration = std::min<uint64_t>(gap, UINT16_MAX);
  if (parts.getPresent()) parts.set(PartField::Duration, duration, part - 1);
  parts.set(PartField::Size, dataSize, part);
  parts.set(PartField::Duration, duration, part);
  parts.set(PartField::Offset, std::clamp<int64_t>(offset, INT16_MIN, INT16_MAX), part);
  parts.addRecords(1);
}

/// A key that starts with the newest part.
void addKey(Track &track, uint64_t time, uint64_t bpos) {
  KeyTable &keys = track.keys;
  const uint64_t key = keys.getEndPos();
  if (keys.getPresent()) keys.set(KeyField::Duration, time - keys.get(KeyField::Time, key - 1), key - 1);
  keys.set(KeyField::FirstPart, track.parts.getEndPos() - 1, key);
  keys.set(KeyField::Bpos, bpos, key);
  keys.set(KeyField::Number, key, key);
  keys.set(KeyField::Time, time, key);
  for (const KeyField total : {KeyField::Duration, KeyField::Parts, KeyField::Size}) keys.set(total, 0, key);
  keys.addRecords(1);
  track.table.set(TrackField::Firstms, keys.get(KeyField::Time, keys.getDeleted()));
}

uint64_t timeSinceNewestFragment(const Track &track, uint64_t time) {
  const uint64_t firstKey = track.fragments.get(FragmentField::FirstKey, track.fragments.getEndPos() - 1);
  return time - std::min(time, track.keys.get(KeyField::Time, firstKey));
}

uint64_t bytesPerSecond(uint64_t size, uint64_t duration) { return duration ? size * 1000 / duration : 0; }

void closeFragment(Track &track, uint64_t time) {
  FragmentTable &fragments = track.fragments;
  const uint64_t first = fragments.getDeleted(), newest = fragments.getEndPos() - 1;
  fragments.set(FragmentField::Duration, timeSinceNewestFragment(track, time), newest);
  auto &closed = track.closed;
  if (closed.first != first) closed = {first, first};
  for (; closed.end <= newest; ++closed.end) {
    closed.size += fragments.get(FragmentField::Size, closed.end);
    closed.duration += fragments.get(FragmentField::Duration, closed.end);
  }
  const uint64_t rate =
      bytesPerSecond(fragments.get(FragmentField::Size, newest), fragments.get(FragmentField::Duration, newest));
  track.table.set(TrackField::Bps, bytesPerSecond(closed.size, closed.duration));
  track.table.set(TrackField::MaxBps, std::max(track.table.get(TrackField::MaxBps), rate));
}

/// A fragment that starts with the newest key.
void addFragment(Track &track, uint64_t time) {
  FragmentTable &fragments = track.fragments;
  if (fragments.getPresent()) closeFragment(track, time);
  const uint64_t fragment = fragments.getEndPos();
  fragments.set(FragmentField::FirstKey, track.keys.getEndPos() - 1, fragment);
  fragments.set(FragmentField::Keys, 1, fragment);
  fragments.set(FragmentField::Duration, 0, fragment);
  fragments.set(FragmentField::Size, 0, fragment);
  fragments.addRecords(1);
}

void removeOldestFragment(Track &track) {
  const uint64_t oldest = track.fragments.getDeleted();
  if (auto &closed = track.closed; closed.first == oldest && oldest < closed.end) {
    closed.size -= track.fragments.get(FragmentField::Size, oldest);
    closed.duration -= track.fragments.get(FragmentField::Duration, oldest);
    ++closed.first;
  }
  track.fragments.deleteRecords(1);
  track.table.add(TrackField::MissedFrags, 1);
}

void measureFrameRate(Track &track, uint64_t time) {
  if (track.frameRate.addTime(time)) track.table.set(TrackField::Efpks, track.frameRate.estimate());
}

void advanceTo(Track &track, uint64_t time) {
  track.table.set(TrackField::Nowms, time);
  track.table.set(TrackField::Lastms, time);
}

} // namespace

bool Meta::isVideo(size_t idx) const {
  // Read in place: only the thread that writes a track asks, and only that thread sets its type.
  return idx < trackCount() && std::strcmp(list_.getPointer(list_.field(EntryField::Type), idx), "video") == 0;
}

void Meta::measureJitter(size_t idx, uint64_t time) { setMinKeepAway(idx, jitterTimers_[idx].addPack(time)); }

template <typename Name>
bool Meta::makeRoom(size_t idx, const Table<Name> &ring, size_t TrackCapacity::*slots, const char *reason) {
  if (!ring.isFull()) return true;
  TrackCapacity doubled;
  doubled.*slots = 2 * size_t{ring.getRCount()};
  return reserveTrack(idx, doubled.atLeast(kDefaultCapacity), reason);
}

bool Meta::openKey(size_t idx, Track &track, uint64_t time, uint64_t bpos) {
  if (!makeRoom(idx, track.keys, &TrackCapacity::keys, "not enough keys")) return false;
  addKey(track, time, bpos);
  if (track.fragments.getPresent() && timeSinceNewestFragment(track, time) < getMinimumFragmentDuration()) {
    track.fragments.add(FragmentField::Keys, 1, track.fragments.getEndPos() - 1);
    return true;
  }
  if (!makeRoom(idx, track.fragments, &TrackCapacity::fragments, "not enough frags")) return false;
  addFragment(track, time);
  return true;
}

void Meta::update(uint64_t time, int64_t offset, uint32_t idx, uint64_t dataSize, uint64_t bpos, bool keyframe,
                  uint64_t packetSize) {
  if (getLive()) measureJitter(idx, time);
  VESK_LOG(DontEven, "Updating meta with: t=%" PRIu64 ", o=%" PRId64 ", s=%" PRIu64 ", t=%u, p=%" PRIu64, time, offset,
           dataSize, idx, bpos);
  if (!packetSize) packetSize = mediaPacketSize({time, offset, idx, bpos, keyframe}, dataSize);
  if (bpos && !getVod()) setVod(true);
  Track &target = track(idx);
  if (!target.parts.isReady()) {
    VESK_LOG(Error, "Could not buffer packet for track %u: track not found", idx);
    return;
  }
  // Each counter is read once: this thread is the only one that moves them.
  const uint64_t last = target.table.get(TrackField::Lastms);
  if (isLate(idx, last, time, latePacketReported)) return;
  if (!makeRoom(idx, target.parts, &TrackCapacity::parts, "not enough parts")) return;

  const uint64_t part = target.parts.getEndPos();
  const uint64_t gap = part ? time - last : 0;
  addPart(target.parts, part, gap, dataSize, offset);
  const bool video = isVideo(idx);
  if (video) measureFrameRate(target, time);

  KeyTable &keys = target.keys;
  uint64_t key = keys.getEndPos() - 1;
  const bool startsKey =
      keyframe || !keys.getPresent() || (!video && time >= keys.get(KeyField::Time, key) + kKeyIntervalMs);
  if (startsKey) {
    if (!openKey(idx, target, time, bpos)) return;
    ++key;
  } else {
    keys.add(KeyField::Duration, gap, key);
  }
  keys.add(KeyField::Parts, 1, key);
  keys.add(KeyField::Size, packetSize, key);
  if (FragmentTable &fragments = target.fragments; fragments.getPresent())
    fragments.add(FragmentField::Size, dataSize, fragments.getEndPos() - 1);
  advanceTo(target, time);
  markUpdatedOften(idx);
}

void Meta::updatePosOverride(const Packet &packet, uint64_t bpos) {
  if (!packet) {
    VESK_LOG(Error, "Could not buffer packet: it is cut off or corrupt");
    return;
  }
  update(packet.getTime(), packet.getInt("offset"), packet.getTrackId(),
         packet.getScan().getMember("data").getString().size(), bpos, packet.getFlag("keyframe"), packet.getDataLen());
}

void Meta::storeFrame(size_t idx, uint64_t time, const char *bytes, size_t length) {
  Track &target = track(idx);
  Table<FrameField> &frames = target.frames;
  if (!frames.isReady()) {
    VESK_LOG(Error, "Could not buffer packet for track %zu: track not found", idx);
    return;
  }
  if (isLate(idx, target.table.get(TrackField::Lastms), time, lateFrameReported)) return;
  if (frames.isFull()) frames.deleteRecords(1);
  const uint64_t frame = frames.getEndPos();
  const auto &data = frames.field(FrameField::Data);
  frames.set(FrameField::Time, time, frame);
  std::copy_n(bytes, std::min<size_t>(length, data.size), frames.getPointer(data, frame));
  frames.addRecords(1);
  setFirstms(idx, frames.get(FrameField::Time, frames.getDeleted()));
  measureJitter(idx, time);
  advanceTo(target, time);
  measureFrameRate(target, time);
  markUpdated(idx);
}

bool Meta::removeFirstKey(size_t idx) {
  if (reloadReplacedPagesIfNeeded()) {
    VESK_LOG(Medium, "Metadata just got replaced, delaying deletion of key a bit");
    return false;
  }
  Track &target = track(idx);
  KeyTable &keys = target.keys;
  PartTable &parts = target.parts;
  if (!keys.getPresent()) return false;
  const uint64_t key = keys.getDeleted();
  const uint32_t partCount = std::min<uint64_t>(keys.get(KeyField::Parts, key), parts.getPresent());
  VESK_LOG(DontEven, "Deleting parts: %" PRIu64 "->%" PRIu64 " del'd, %u pres", parts.getDeleted(),
           parts.getDeleted() + partCount, parts.getPresent());
  parts.deleteRecords(partCount);
  VESK_LOG(DontEven, "Deleting key: %" PRIu64 "->%" PRIu64 " del'd, %u pres", key, key + 1, keys.getPresent());
  keys.deleteRecords(1);
  if (target.fragments.getPresent() &&
      target.fragments.get(FragmentField::FirstKey, target.fragments.getDeleted()) <= key) {
    removeOldestFragment(target);
  }
  setFirstms(idx, keys.getPresent() ? keys.get(KeyField::Time, key + 1) : target.table.get(TrackField::Lastms));
  trimOldestPage(idx, key, partCount);
  return true;
}

void Meta::trimOldestPage(size_t idx, uint64_t removedKey, uint64_t removedParts) {
  PageTable &table = pages(idx);
  if (!table.getPresent()) return;
  const uint64_t page = table.getDeleted();
  if (table.get(PageField::FirstKey, page) + table.get(PageField::KeyCount, page) <= removedKey + 1) {
    releaseDataPage(idx, page);
    table.deleteRecords(1);
  } else if (!table.get(PageField::Avail, page)) {
    // A loaded page keeps its record, since its first key is its name.
    table.set(PageField::KeyCount, table.get(PageField::KeyCount, page) - 1, page);
    table.set(PageField::Parts, table.get(PageField::Parts, page) - removedParts, page);
    table.set(PageField::FirstKey, removedKey + 1, page);
  }
}

} // namespace KXSC
