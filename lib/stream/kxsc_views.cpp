/*
 * Answers questions about keys alike for a keys table and for a table of raw pictures, and narrows
 * the answers to a window of time. A limiter first picks the range of keys by binary search, then,
 * given the parts, recomputes what is left of the first and last key. The getters return those two
 * slices in place of the stored values, and the shared table itself stays as it was. Searches rely
 * on key times that rise with the record number.
 */
#include "stream/kxsc_views.h"

#include "base/log.h"
#include "stream/kxsc_track.h"

namespace KXSC {

Keys::Keys(const Util::RelAccX &table)
    : stored_(table), ofFrames_(!table.hasField("firstpart")), frameSize_(table.getFieldData("data").size) {}

// `as_const` picks the read-only constructor; without it this one would delegate to itself.
Keys::Keys(Util::RelAccX &table) : Keys(std::as_const(table)) { writable_ = &table; }

Keys::Keys(const Track &track)
    : Keys(track.frames.isReady() ? Keys(static_cast<const Util::RelAccX &>(track.frames)) : Keys(track.keys)) {}

// This points at the keys even when the view is of frames, so `setSize` has to check `ofFrames_`
// before it writes.
Keys::Keys(Track &track) : Keys(std::as_const(track)) { writable_ = &track.keys; }

const Keys::Slice *Keys::cutOf(size_t key) const {
  if (!cut_) return nullptr;
  // The last key is tested first: when a single key remains, `lastCut_` carries the cuts from both
  // sides.
  return key + 1 == end_ ? &lastCut_ : key == first_ ? &firstCut_ : nullptr;
}

size_t Keys::getFirstPart(size_t key) const {
  const Slice *cut = cutOf(key);
  return ofFrames_ ? key : cut ? cut->firstPart : stored_.get(KeyField::FirstPart, key);
}

// Not adjusted by a limiter: a cut key still gives the stored value of the whole key.
size_t Keys::getBpos(size_t key) const { return stored_.get(KeyField::Bpos, key); }

uint64_t Keys::getDuration(size_t key) const {
  const Slice *cut = cutOf(key);
  return cut ? cut->duration : stored_.get(KeyField::Duration, key);
}

size_t Keys::getNumber(size_t key) const { return ofFrames_ ? key : stored_.get(KeyField::Number, key); }

size_t Keys::getParts(size_t key) const {
  const Slice *cut = cutOf(key);
  return ofFrames_ ? 1 : cut ? cut->parts : stored_.get(KeyField::Parts, key);
}

uint64_t Keys::getTime(size_t key) const {
  const Slice *cut = cutOf(key);
  return cut ? cut->time : stored_.get(KeyField::Time, key);
}

size_t Keys::getSize(size_t key) const {
  const Slice *cut = cutOf(key);
  return ofFrames_ ? frameSize_ : cut ? cut->size : stored_.get(KeyField::Size, key);
}

// Writes the stored record. A key that a limiter has cut goes on reporting the size of its slice.
void Keys::setSize(size_t key, size_t size) {
  if (writable_ && !ofFrames_ && writable_->getRCount()) writable_->setInt(stored_.field(KeyField::Size), size, key);
}

size_t Keys::getTotalPartCount() const {
  const size_t first = getFirstValid(), end = getEndValid();
  // Part numbers run on from key to key, so the two ends suffice. If the first key starts at part
  // 10 and the last has 4 parts from 20, the total is 4 + 20 - 10 = 14.
  return first < end ? getParts(end - 1) + getFirstPart(end - 1) - getFirstPart(first) : 0;
}

size_t Keys::findKey(uint64_t time) const {
  const size_t first = getFirstValid();
  return findFirst(first, getEndValid(), [&](size_t key) {
    const uint64_t start = getTime(key);
    // The first test also keeps the subtraction from wrapping. With keys at 0 and 2000, each 1500
    // long, time 1000 gives the first key, 1800 falls in the gap and gives the second, and 3600
    // gives the end.
    return start >= time || time - start < getDuration(key);
  });
}

uint32_t Keys::getIndexForTime(uint64_t time) const {
  const size_t key = findKey(time), end = getEndValid();
  return end ? static_cast<uint32_t>(std::min(key, end - 1)) : 0;
}

// With keys at 0, 1000, 2000 and 3000, a window from 1500 to 2500 keeps the keys at 1000 and 2000.
// The key at 1000 stays because it is the last to start at or before 1500. An empty view is left
// unchanged and returns false.
bool Keys::narrow(uint64_t start, uint64_t end) {
  const size_t first = getFirstValid(), limit = getEndValid();
  if (first >= limit) return false;
  const size_t atEnd = findFirst(first, limit, [&](size_t key) { return getTime(key) >= end; });
  const size_t afterStart =
      findFirst(first, std::min(atEnd + 1, limit), [&](size_t key) { return getTime(key) > start; });
  first_ = afterStart > first ? afterStart - 1 : first;
  // When no key starts before `end`, this still keeps one.
  end_ = std::max(atEnd, first_ + 1);
  limited_ = true;
  return true;
}

void Keys::applyLimiter(uint64_t start, uint64_t end) {
  if (narrow(start, end)) logLimiter("Frame", start, end);
}

void Keys::applyLimiter(uint64_t start, uint64_t end, const Parts &parts) {
  // The copy remembers earlier cuts, so a second limiter narrows the result of the first. Slices
  // must come from it, because `narrow` has moved the range by then, and `cutOf` would match the
  // old slices to the wrong keys.
  const Keys before = *this;
  cut_ = false;
  if (!narrow(start, end)) return;
  firstCut_ = dropPartsBefore(before.sliceOf(first_), start, parts);
  // A single remaining key is cut at its end starting from `firstCut_`, or the cut at its start
  // would be lost.
  lastCut_ = keepPartsBefore(first_ + 1 == end_ ? firstCut_ : before.sliceOf(end_ - 1), end, parts);
  cut_ = true;
  logLimiter("Key", start, end);
}

Keys::Slice Keys::sliceOf(size_t key) const {
  return {getFirstPart(key), getParts(key), getSize(key), getTime(key), getDuration(key)};
}

// A key at 1000 with three parts of 40 and a start of 1050 loses two parts: it then begins at 1080
// and lasts 40. All parts may go, which leaves a key with none. The `min` calls stop duration and
// size at 0.
Keys::Slice Keys::dropPartsBefore(Slice key, uint64_t start, const Parts &parts) {
  for (; key.parts && key.time < start; --key.parts, ++key.firstPart) {
    const uint64_t duration = parts.getDuration(key.firstPart);
    key.time += duration;
    key.duration -= std::min(key.duration, duration);
    key.size -= std::min(key.size, parts.getSize(key.firstPart));
  }
  return key;
}

// Rebuilds the key from its parts, so the size is the sum of the part sizes. With parts of 40 from
// 1000 and an end of 1050, the parts at 1000 and 1040 stay, and the duration is 80, reaching past
// the end.
Keys::Slice Keys::keepPartsBefore(const Slice &key, uint64_t end, const Parts &parts) {
  Slice kept{.firstPart = key.firstPart, .time = key.time};
  for (; kept.parts < key.parts && kept.time + kept.duration < end; ++kept.parts) {
    kept.duration += parts.getDuration(kept.firstPart + kept.parts);
    kept.size += parts.getSize(kept.firstPart + kept.parts);
  }
  return kept;
}

void Keys::logLimiter(const char *kind, uint64_t start, uint64_t end) const {
  const auto partsCut = [this](size_t key) {
    // A cut from 5 parts to 3 wraps in unsigned arithmetic, and the cast turns it into -2.
    return cut_ ? static_cast<int64_t>(getParts(key) - stored_.get(KeyField::Parts, key)) : 0;
  };
  VESK_LOG(High,
           "%s limiter applied from %" PRIu64 " to %" PRIu64 ", key times %" PRIu64 " to %" PRIu64 ", %" PRId64
           " parts, %" PRId64 " parts",
           kind, start, end, stored_.get(KeyField::Time, first_), stored_.get(KeyField::Time, end_ - 1),
           partsCut(first_), partsCut(end_ - 1));
}

} // namespace KXSC
