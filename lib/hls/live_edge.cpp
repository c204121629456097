/*
 * Works out how much of a live stream may be served now, and holds requests until the part they
 * ask for exists. The edge is the lesser of what the tracks contain and what the wall clock
 * allows, less the keep-away time. blockPlaylistReload turns a client's sequence and part numbers
 * into a wait on that edge and returns 0 to go on or an HTTP error status. getPartTargetTime does
 * the waiting for a single part.
 */
#include "hls/live_edge.h"

#include "base/log.h"
#include "base/threads.h"
#include "base/timing.h"
#include "connector/comms.h"
#include "hls/playlist_tools.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace HLS {
namespace {

/// The number that a client's text starts with: 0 without one, and capped so that adding to it is safe.
uint64_t clientNumber(const std::string &text) {
  constexpr uint64_t kLargest = std::numeric_limits<int64_t>::max();
  uint64_t number = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  // On overflow from_chars leaves the number untouched, so that case needs its own answer. Text
  // such as 12abc gives 12, and -1 gives 0.
  return result.ec == std::errc::result_out_of_range ? kLargest : std::min(number, kLargest);
}

/// Waits until `progress` (ms) covers that many parts; false when the budget (ms) runs out first.
bool waitForParts(uint64_t wantedParts, int64_t budget, auto progress) {
  constexpr uint64_t kPastBoundaryMs = 25;
  // Progress is read again after each pause and before the budget is tested, so what the last
  // pause brought still counts.
  for (uint64_t reached = progress(); reached / kPartMs < wantedParts; reached = progress()) {
    if (budget < 1) return false;
    VESK_LOG(Medium, "Part Block: req %" PRIu64 " fin %" PRIu64, wantedParts, reached / kPartMs);
    // Sleeps until just past the next part boundary: 1 ms short of it, the pause is 26 ms.
    const auto pause = static_cast<int64_t>(kPartMs + kPastBoundaryMs - reached % kPartMs);
    if (!Util::sleepUnlessStopped(pause)) return false;
    budget -= pause;
  }
  return true;
}

} // namespace

uint64_t getLastms(const KXSC::Meta &meta, const SelectedTracks &tracks, size_t track, uint64_t base) {
  uint64_t keepAway = 0;
  for (const auto &selected : tracks) keepAway = std::max<uint64_t>(keepAway, meta.getMinKeepAway(selected.first));
  // The subtraction may wrap when the base lies ahead of the clock; as a signed number it is then
  // negative and gives 0. With 10000 ms elapsed, a keep-away of 1500 and a track that ends at
  // 9000, the result is 8500.
  const auto byClock = static_cast<int64_t>(Util::unixMS() - base - keepAway);
  return byClock < 0 ? 0 : std::min<uint64_t>(meta.getLastms(track), static_cast<uint64_t>(byClock));
}

uint64_t liveEdge(const KXSC::Meta &meta, const SelectedTracks &tracks, const TrackData &trackData) {
  const uint64_t base = trackData.systemBoot + trackData.bootMsOffset;
  // The slower of the two tracks decides, since a part needs data from both.
  return std::min(getLastms(meta, tracks, trackData.timingTrack, base),
                  getLastms(meta, tracks, trackData.requestTrack, base));
}

uint64_t getLastFragDur(const KXSC::Meta &meta, const SelectedTracks &tracks, const TrackData &trackData,
                        uint64_t fragment, const KXSC::Fragments &fragments, const KXSC::Keys &keys) {
  // A fragment that has not begun counts as 0 ms, so a caller that waits on it keeps waiting.
  if (!holds(fragments, fragment)) return 0;
  return minusOrZero(liveEdge(meta, tracks, trackData), startOf(fragments, keys, fragment));
}

int blockPlaylistReload(const KXSC::Meta &meta, const SelectedTracks &tracks, const TrackData &trackData,
                        const HlsSpecData &specData, const KXSC::Fragments &fragments, const KXSC::Keys &keys) {
  if (trackData.noLLHLS) return 0;
  // A part number means nothing without a sequence number, so it is refused alone. With neither,
  // the request is not held.
  if (specData.hlsMsn.empty()) return specData.hlsPart.empty() ? 0 : 400;
  uint64_t msn = clientNumber(specData.hlsMsn);
  if (msn > fragments.getEndValid() + 1) return 400;
  if (!trackData.isLive || msn < fragments.getFirstValid()) return 0;
  VESK_LOG(Medium, "Requesting media playlist: Track %zu, MSN %s, part: %s", trackData.timingTrack,
           specData.hlsMsn.c_str(), specData.hlsPart.c_str());

  // Parts count from 0, so part 3 needs 4 of them. An empty text reads as part 0.
  uint64_t parts = clientNumber(specData.hlsPart) + 1;
  // A fragment with a known duration has ended, so the wait moves to the first part of the next
  // one.
  if (durationOf(fragments, msn)) {
    ++msn;
    parts = 1;
  }
  const auto progress = [&] { return getLastFragDur(meta, tracks, trackData, msn, fragments, keys); };
  VESK_LOG(Medium, "req MSN %" PRIu64 " fin MSN %" PRIu64 ", req Part %" PRIu64 " fin Part %" PRIu64, msn,
           minusOrZero(fragments.getEndValid(), 2), parts, progress() / kPartMs);
  const uint64_t keepAway =
      std::max(meta.getMinKeepAway(trackData.timingTrack), meta.getMinKeepAway(trackData.requestTrack));
  // The budget is four target durations plus the keep-away: a target of 6 and 500 ms give 24500
  // ms. Widening to 64 bits first keeps the product from overflowing.
  return waitForParts(parts, static_cast<int64_t>(uint64_t{trackData.targetDuration} * 4000 + keepAway), progress)
             ? 0
             : 503;
}

size_t getTimingTrackId(const KXSC::Meta &meta, const std::string &mTrack, size_t fallback) {
  const size_t track = clientNumber(mTrack);
  // Empty text would read as track 0, hence the separate test.
  return !mTrack.empty() && meta.getValidTracks().contains(track) ? track : fallback;
}

uint64_t getPartTargetTime(const KXSC::Meta &meta, uint32_t track, uint32_t timingTrack, uint64_t fragmentStart,
                           uint64_t fragment, uint32_t part) {
  constexpr uint64_t kMarginMs = 50;
  constexpr int kMostWaits = 50;
  const KXSC::Fragments fragments(meta.fragments(timingTrack));
  const auto partEnd = [&] {
    const uint64_t fullParts = (uint64_t{part} + 1) * kPartMs;
    const uint64_t duration = durationOf(fragments, fragment);
    // The last part of an ended fragment stops at the fragment's end instead of a full part
    // length.
    return fragmentStart + (duration ? std::min(duration, fullParts) : fullParts);
  };
  // No wait is longer than a part: the fragment may end meanwhile, and the part with it.
  for (int waits = 0; waits < kMostWaits; ++waits) {
    // Both tracks must reach 50 ms past the part's end. That end is computed anew on each round,
    // as the fragment's duration may have become known.
    const uint64_t missing =
        minusOrZero(partEnd() + kMarginMs, std::min(meta.getLastms(track), meta.getLastms(timingTrack)));
    if (!missing || !Util::sleepUnlessStopped(static_cast<int64_t>(std::min(missing, kPartMs + kMarginMs)))) break;
  }
  // Returned even when the waits ran out or were stopped, so the result does not prove that the
  // data has arrived.
  return partEnd();
}

} // namespace HLS
