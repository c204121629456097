/*
 * Translates between times and the numbers of keys, parts, fragments and pages, and between packet
 * time and Unix time. Most lookups search for the first record past a value and then step back to
 * the one that covers it, which relies on records in ascending order. Present records run from
 * getDeleted() up to, but not including, getEndPos(). A limiter set by applyLimiter() narrows what
 * getKeys() shows, and so affects the lookups built on it, while those that read the tables
 * directly ignore it.
 */
#include "base/log.h"
#include "base/timing.h"
#include "connector/stream_config.h"
#include "stream/kxsc_meta.h"

namespace KXSC {
namespace {

constexpr uint64_t kReadableFrames = kEmbeddedFrames * 3 / 4;

/// The first present record whose field is above the value, or the end.
template <typename Name>
uint64_t firstAbove(const Table<Name> &table, Name name, uint64_t value) {
  const uint64_t first = table.getDeleted();
  return findFirst(first, table.getEndPos(), [&](uint64_t record) { return table.get(name, record) > value; });
}

/// The record before `record`, but never one before the first.
uint64_t stepBack(const Util::RelAccX &table, uint64_t record) {
  const uint64_t first = table.getDeleted();
  return record > first ? record - 1 : first;
}

/// The number of the last loaded page before that record, or else of the first page.
size_t loadedPageBefore(const PageTable &pages, uint64_t record) {
  // The step back comes before the test because the given record already lies past the wanted one.
  // If pages start at keys 0, 10, 20 and 30 and only the first two are loaded, key 25 begins at
  // the page of 30, passes over 20 and yields 10. The first page is returned even when it is not
  // loaded.
  do {
    record = stepBack(pages, record);
  } while (record > pages.getDeleted() && !pages.get(PageField::Avail, record));
  return pages.get(PageField::FirstKey, record);
}

bool isReadable(const Table<FrameField> &frames, size_t frame) {
  const uint64_t end = frames.getEndPos();
  // Checking against the end first keeps the unsigned subtraction from wrapping. Frames further
  // back than kReadableFrames are refused even if the table still holds them.
  return frame < end && end - frame <= kReadableFrames;
}

/// What to add to a packet's time to get Unix time.
std::optional<uint64_t> unixOffset(const Meta &meta, uint64_t systemBoot) {
  // An explicit offset wins, for live and recorded streams alike. A negative one wraps when made
  // unsigned, but the later addition wraps back: -1000 added to time 5000 gives 4000.
  if (const int64_t offset = meta.getUTCOffset()) return offset;
  if (!meta.getLive()) return std::nullopt;
  // The boot time comes from the caller, then from the global configuration, and last from the
  // clocks, each used only if the one before is zero.
  if (!systemBoot) systemBoot = Util::getGlobalConfig("systemBoot").asInt();
  if (!systemBoot) systemBoot = Util::unixMS() - Util::bootMS();
  return systemBoot + meta.getBootMsOffset();
}

} // namespace

void Meta::applyLimiter(uint64_t start, uint64_t end) {
  limiter_ = {start, end};
  VESK_LOG(Info, "Applied limiter from %" PRIu64 " to %" PRIu64, start, end);
}

Keys Meta::getKeys(size_t idx, bool applyLimiter) const {
  Keys view(track(idx));
  if (!applyLimiter || !limiter_) return view;
  if (hasEmbeddedFrames(idx)) {
    view.applyLimiter(limiter_->start, limiter_->end);
  } else {
    view.applyLimiter(limiter_->start, limiter_->end, parts(idx));
  }
  return view;
}

bool Meta::getEmbeddedData(size_t idx, size_t frame, const char *&data, size_t &length) const {
  const Table<FrameField> &frames = track(idx).frames;
  // SIZE_MAX asks for the newest frame. On an empty table the subtraction wraps to a huge number,
  // which isReadable() then rejects.
  if (frame == SIZE_MAX) frame = frames.getEndPos() - 1;
  if (!isReadable(frames, frame)) return false;
  // The pointer leads into the table itself, so its contents can change later. The length is the
  // size of the Data field, the same for each frame.
  data = frames.getPointer(frames.field(FrameField::Data), frame);
  length = frames.field(FrameField::Data).size;
  return true;
}

bool Meta::getEmbeddedTime(size_t idx, size_t frame, uint64_t &time) const {
  const Table<FrameField> &frames = track(idx).frames;
  if (!isReadable(frames, frame)) return false;
  time = frames.get(FrameField::Time, frame);
  return true;
}

uint64_t Meta::getTimeForFragmentIndex(uint32_t idx, uint32_t fragment) const {
  return getKeys(idx).getTime(Fragments(fragments(idx)).getFirstKey(fragment));
}

uint32_t Meta::getFragmentIndexForTime(uint32_t idx, uint64_t time) const {
  const Fragments all(fragments(idx));
  const size_t first = all.getFirstValid(), end = all.getEndValid();
  const auto endsAfterTime = [&](const Keys &keys, size_t fragment) {
    // A fragment's end is exclusive: one that starts at 0 and lasts 2000 ms does not contain time
    // 2000.
    return time < keys.getTime(all.getFirstKey(fragment)) + all.getDuration(fragment);
  };
  const Keys stored = getKeys(idx, false);
  size_t found = findFirst(first, end, [&](size_t fragment) { return endsAfterTime(stored, fragment); });
  if (limiter_) {
    // The window delays the start of its first key, and with it the end of a fragment that opens with that key.
    const Keys limited = getKeys(idx);
    const size_t delayed =
        findFirst(first, found, [&](size_t fragment) { return all.getFirstKey(fragment) >= limited.getFirstValid(); });
    // If the window moves a fragment's start from 2000 to 2500 and it lasts 2000 ms, it now ends
    // at 4500. Time 4200 then belongs to it and not to the next fragment, which the search over
    // stored keys had found.
    if (delayed < found && endsAfterTime(limited, delayed)) found = delayed;
  }
  // A time past the known end of the last fragment but before the track's last packet still
  // belongs to that fragment. Otherwise the end index means that nothing was found.
  return found == end && first < end && time < getLastms(idx) ? end - 1 : found;
}

uint32_t Meta::getPartIndex(uint64_t time, size_t idx) const {
  const Keys keys = getKeys(idx);
  const Parts all(parts(idx));
  const size_t key = keys.findKey(time), end = all.getEndValid();
  if (key >= keys.getEndValid()) return end;
  size_t part = keys.getFirstPart(key);
  // Finds the first part that starts at or after the time. From a key at 1000 with parts of 40 ms,
  // time 1050 passes 1000 and 1040 and stops at the part starting at 1080.
  for (uint64_t start = keys.getTime(key); part < end && start < time; ++part) start += all.getDuration(part);
  return std::min(part, end);
}

uint64_t Meta::getPartTime(uint32_t part, size_t idx) const {
  const Keys keys = getKeys(idx);
  const Parts all(parts(idx));
  const size_t first = keys.getFirstValid(), end = keys.getEndValid();
  // Picks the first key whose parts reach past the wanted one. A part older than the first valid
  // key therefore gets that key's time, and a part beyond the last key gets 0.
  const size_t key = findFirst(first, end, [&](size_t k) { return keys.getFirstPart(k) + keys.getParts(k) > part; });
  if (key == end) return 0;
  uint64_t time = keys.getTime(key);
  for (size_t earlier = keys.getFirstPart(key); earlier < part; ++earlier) time += all.getDuration(earlier);
  return time;
}

size_t Meta::getKeyNumForTime(uint32_t idx, uint64_t time) const {
  if (!tracks_.contains(idx)) return 0;
  const Track &source = track(idx);
  if (hasEmbeddedFrames(idx)) {
    if (!source.frames.getEndPos()) return kNoTrack;
    return stepBack(source.frames, firstAbove(source.frames, FrameField::Time, time));
  }
  const KeyTable &keys = source.keys;
  if (!keys.getEndPos()) return kNoTrack;
  const uint64_t next = firstAbove(keys, KeyField::Time, time);
  const uint64_t nextPart = keys.get(KeyField::FirstPart, next);
  // A time within the last part before the next key counts as that next key. With the key at 2000
  // and a last part of 40 ms, 1970 gives the next key, while 1960 still gives the current one.
  const bool inLastPart = next < keys.getEndPos() && nextPart > source.parts.getDeleted() &&
                          keys.get(KeyField::Time, next) - time < source.parts.get(PartField::Duration, nextPart - 1);
  const size_t key = inLastPart ? next : stepBack(keys, next);
  VESK_LOG(DontEven, "Key number for time %" PRIu64 " on track %u is %zu", time, idx, key);
  return key;
}

uint32_t Meta::biggestFragment(uint32_t idx) const {
  if (inMemory_) return 0;
  const Fragments all(fragments(idx == kNoTrack ? mainTrack() : idx));
  uint64_t longest = 0;
  for (size_t fragment = all.getFirstValid(); fragment < all.getEndValid(); ++fragment) {
    longest = std::max(longest, all.getDuration(fragment));
  }
  return longest;
}

size_t Meta::getPageNumberForKey(uint32_t idx, uint64_t key) const {
  return loadedPageBefore(pages(idx), firstAbove(pages(idx), PageField::FirstKey, key));
}

void Meta::getPageNumbersForTime(uint32_t idx, uint64_t time, size_t &current, size_t &next) const {
  const PageTable &table = pages(idx);
  uint64_t later = firstAbove(table, PageField::FirstTime, time);
  current = loadedPageBefore(table, later);
  const uint64_t end = table.getEndPos();
  while (later < end && !table.get(PageField::Avail, later)) ++later;
  // When no later page is loaded, `next` keeps the value the caller put in it.
  if (later < end) {
    next = table.get(PageField::FirstKey, later);
    VESK_LOG(Info, "next page %zu: %" PRIu64 " <-> %" PRIu64, next, table.get(PageField::FirstTime, later), time);
  }
  VESK_LOG(DontEven, "Page number for time %" PRIu64 " on track %u can be found on page %zu", time, idx, current);
}

bool Meta::nextPageAvailable(uint32_t idx, size_t page) const {
  const PageTable &table = pages(idx);
  const uint64_t next = firstAbove(table, PageField::FirstKey, page);
  // The page must be the exact first key of a present page, not just a key inside one. Testing
  // against getDeleted() first ensures that the record before `next` exists.
  return next > table.getDeleted() && next < table.getEndPos() && table.get(PageField::FirstKey, next - 1) == page &&
         table.get(PageField::Avail, next);
}

bool Meta::tracksAlign(size_t a, size_t b) const {
  if (inMemory_ || !tracks_.contains(a) || !tracks_.contains(b)) return false;
  // The track with more deleted fragments leads, as its first remaining fragment is the one the
  // other track can still be expected to hold.
  const bool aLeads = fragments(a).getDeleted() >= fragments(b).getDeleted();
  const size_t leader = aLeads ? a : b, follower = aLeads ? b : a;
  const Fragments leading(fragments(leader)), following(fragments(follower));
  const Keys leadingKeys = getKeys(leader), followingKeys = getKeys(follower);
  const size_t first = leading.getFirstValid();
  const size_t match = getFragmentIndexForTime(follower, leadingKeys.getTime(leading.getFirstKey(first)));
  // The match never exceeds the end, so the subtraction cannot wrap. A low count is only logged
  // and does not fail the comparison.
  const size_t count = std::min(leading.getValidCount(), following.getEndValid() - match);
  if (count <= 2) {
    VESK_LOG(Info, "Determining track alignment between track %zu and %zu  based on %zu fragments, might be inaccurate",
             a, b, count);
  }
  for (size_t i = 0; i < count; ++i) {
    if (leadingKeys.getTime(leading.getFirstKey(first + i)) !=
        followingKeys.getTime(following.getFirstKey(match + i))) {
      return false;
    }
  }
  return true;
}

bool Meta::keyTimingsMatch(size_t a, size_t b) const {
  const uint64_t start = std::max(property(a, TrackField::Firstms), property(b, TrackField::Firstms));
  const uint64_t end = std::min(property(a, TrackField::Lastms), property(b, TrackField::Lastms));
  if (end < start) {
    VESK_LOG(Warn, "Cannot check for timing alignment for tracks %zu and %zu: No overlap", a, b);
    return false;
  }
  const Keys keysA(keys(a)), keysB(keys(b));
  size_t keyA = getKeyIndexForTime(a, start), keyB = getKeyIndexForTime(b, start);
  for (; keyA < keysA.getEndValid() && keyB < keysB.getEndValid(); ++keyA, ++keyB) {
    const uint64_t timeA = keysA.getTime(keyA), timeB = keysB.getTime(keyB);
    // Comparison stops once either key lies past the overlap. With an end of 4000, keys at 4000
    // and 4040 are not a mismatch, because the second lies outside the shared span.
    if (std::max(timeA, timeB) > end) break;
    if (timeA != timeB) return false;
  }
  return true;
}

uint64_t Meta::packetTimeToUnixMs(uint64_t time, uint64_t systemBoot) const {
  const auto offset = unixOffset(*this, systemBoot);
  // Zero means that no offset is known, as for a recorded stream without a UTC offset.
  // unixMsToPacketTime() reverses this sum if the offset is the same, so pass both the same boot
  // time.
  return offset ? time + *offset : 0;
}

uint64_t Meta::unixMsToPacketTime(uint64_t unixMs, uint64_t systemBoot) const {
  const auto offset = unixOffset(*this, systemBoot);
  return offset ? unixMs - *offset : 0;
}

} // namespace KXSC
