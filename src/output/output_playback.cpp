// The output's position in the stream, the order of its packets, and their pacing.
#include "base/log.h"
#include "base/strings.h"
#include "base/timing.h"
#include "output/output.h"

#include <algorithm>
#include <cmath>

namespace Vesk {

namespace {

/// A viewer who is further behind a live stream than this is moved up.
constexpr uint64_t kLiveLagMs = 30'000;
/// Beyond any media time or wall-clock time, and far from overflow.
constexpr double kLargestTimeMs = 1e15;

} // namespace

// Gives wall time per media time, as targetTime divides by it: a rate of 2 gives half of
// kRealTime, while 0 turns pacing off. The floor bounds the result at 1000 times kRealTime.
std::optional<uint64_t> pacingForRate(double rate) {
  constexpr double kSlowest = 0.001;
  if (!std::isfinite(rate) || rate < 0) return std::nullopt;
  return rate == 0 ? 0 : static_cast<uint64_t>(Output::kRealTime / std::max(rate, kSlowest));
}

// Takes one step and returns the ms to wait before the next. Since 0 is returned both after a step
// and when nothing is being sent, it does not tell the two apart.
uint64_t Output::playTurn() {
  if (!initialised) initialize();
  if (sending && !positioned) initialSeek();
  if (sending && !headerSent) sendHeader();
  if (!sending) return 0;

  if (!sorter.size() || currentTime() >= stopTime) {
    stop();
    onFinish();
  } else if (const uint64_t waitMs = wallMsUntilDue(currentTime())) {
    flush();
    return std::min(waitMs, kTurnMs);
  } else if (prepareNext()) {
    if (meta.getLive() && lastPacketTime >= meta.getNowms(currentTrack)) atLivePoint();
    sendNext();
  }
  return 0;
}

bool Output::prepareNext() {
  // A copy, since seek and replaceFirst both change the sorter that it comes from.
  const Util::sortedPageInfo due = *sorter.begin();
  if (meta.getLive() && due.time < meta.getKeys(due.track, false).getTime(meta.keys(due.track).getDeleted())) {
    atDeadPoint();
    if (sending) seek(startTime(), true);
    return false;
  }
  TrackCursor &cursor = cursors.at(due.track);
  const KXSC::MediaPacketView *packet = cursor.peek();
  if (!packet && !cursor.atEnd()) {
    if (keepGoing())
      onFail(Util::formatString("The input did not deliver track %zu at %" PRIu64 " ms", due.track, due.time), true);
    return false;
  }
  // Until its page was open, the sorter only knew a lower bound of the packet's time.
  const bool isNext = packet && packet->time == due.time;
  // If the opened page shows a later time, nothing is sent yet: a track sorted at 1000 ms whose
  // packet is at 1040 goes back in at 1040, behind one at 1010.
  if (isNext) {
    currentPacket = *packet;
    currentTrack = due.track;
    lastPacketTime = due.time;
    cursor.advance();
  }
  if (cursor.atEnd())
    sorter.dropTrack(due.track);
  else
    sorter.replaceFirst({.track = due.track, .time = cursor.earliestTime()});
  return isNext;
}

std::optional<uint64_t> Output::timeOption(const std::string &name) const {
  const auto milliseconds = [this](const std::string &key) -> std::optional<uint64_t> {
    const auto option = targetOptions.find(key);
    if (option == targetOptions.end()) return std::nullopt;
    const double ms = Util::leadingDouble(option->second) * 1000;
    // "1.5" gives 1500. Negative values and NaN give 0, and the cap comes before the rounding so
    // that a huge value still fits.
    return ms > 0 ? std::llround(std::min(ms, kLargestTimeMs)) : 0;
  };
  if (const auto unixMs = milliseconds(name + "unix"))
    if (const uint64_t time = meta.unixMsToPacketTime(*unixMs)) return time;
  return milliseconds(name);
}

// The old limiter goes first, so that endTime covers the whole stream. A start of 10 with a
// duration of 5 gives 10000 to 15000 ms. A duration overrides a stop, and an end that is not after
// the start counts as none. A dry run sets the limiter but moves nothing.
void Output::initialSeek(bool dryRun) {
  meta.removeLimiter();
  const std::optional<uint64_t> start = timeOption("start");
  const uint64_t from = start.value_or(meta.getLive() ? endTime() : 0);
  uint64_t to = timeOption("stop").value_or(kNever);
  if (const auto duration = timeOption("duration")) to = from + *duration;
  if (to <= from) to = kNever;
  if (start || to != kNever) meta.applyLimiter(from, to);
  if (dryRun) return;
  stopTime = to;
  seek(from, from != 0);
}

bool Output::seek(uint64_t time, bool toKey) {
  if (!initialised || selectedTracks.empty()) return false;
  if (const size_t main = getMainSelectedTrack(); toKey && meta.getType(main) == "video") {
    const KXSC::Keys keys = meta.getKeys(main, false);
    // The key may only move the position back, so no track skips past the time asked for.
    time = std::min(time, keys.getTime(keys.getIndexForTime(time)));
  }
  // The old cursors must go first: try_emplace in positionTrack would keep one at its old place.
  sorter.clear();
  cursors.clear();
  currentPacket.reset();
  for (const auto &[track, viewer] : selectedTracks) positionTrack(track, time);
  positioned = true;
  lastPacketTime = time;
  resetTiming(currentTime());
  return true;
}

void Output::positionTrack(size_t track, uint64_t time) {
  const TrackCursor &cursor =
      cursors.try_emplace(track, streamName, meta, track, selectedTracks.at(track), time).first->second;
  if (!cursor.atEnd()) sorter.insert({.track = track, .time = cursor.earliestTime()});
}

bool Output::liveSeek(bool) {
  // The lag is added on the left because endTime minus the lag would wrap in a stream that ends
  // before 30 seconds.
  if (!realTime || !meta.getLive() || currentTime() + kLiveLagMs >= endTime()) return false;
  return seek(endTime(), true);
}

void Output::stop() {
  sorter.clear();
  cursors.clear();
  currentPacket.reset();
  sending = false;
}

void Output::resetTiming(uint64_t time) {
  timingMedia = time;
  timingWall = Util::bootMS();
}

uint64_t Output::targetTime() const {
  return realTime ? timingMedia + (Util::bootMS() - timingWall) * kRealTime / realTime : currentTime();
}

uint64_t Output::wallMsUntilDue(uint64_t time) const {
  if (!realTime) return 0;
  const uint64_t allowed = targetTime() + maxSkipAhead;
  // The division rounds down, so 1 is added: a packet that is not yet due must never give 0, which
  // playTurn takes as leave to send it.
  return time > allowed ? (time - allowed) * realTime / kRealTime + 1 : 0;
}

uint64_t Output::currentTime() const { return sorter.size() ? sorter.begin()->time : lastPacketTime; }

uint64_t Output::startTime() const {
  uint64_t earliest = selectedTracks.empty() ? 0 : kNever;
  for (const auto &[track, viewer] : selectedTracks) earliest = std::min(earliest, meta.getFirstms(track));
  return earliest;
}

uint64_t Output::endTime() const {
  uint64_t latest = 0;
  for (const auto &[track, viewer] : selectedTracks) latest = std::max(latest, meta.getLastms(track));
  return latest;
}

} // namespace Vesk
