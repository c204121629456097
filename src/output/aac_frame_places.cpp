#include "output/aac_frame_places.h"

#include "ts/ts_packet.h"

namespace Vesk {

namespace {

using TS::kTicksPerMs;
/// Frames read from the index on each side of the one placed. Only a track whose frames crowd closer than a tenth of
/// their length has more within reach.
constexpr size_t kMostAround = 40;

/// The frames of `times` whose nearest place on the grid is the same one, as the first and the end of their run.
struct Slot {
  uint64_t place;
  size_t first, end;
  /// The one that keeps the place when no frame can leave it.
  size_t nearest;
};

/// A frame that leaves a slot for the empty place beside it.
struct Move {
  size_t frame;
  uint64_t to;
};

class Placing {
public:
  Placing(const AacGrid &grid, std::span<const uint64_t> times)
      : length(grid.frameSamples), rate(grid.sampleRate), times(times) {}

  uint64_t sample(size_t frame) const { return times[frame] * rate / 1000; }
  uint64_t placeOf(size_t frame) const { return (sample(frame) + length / 2) / length; }
  uint64_t ticksOf(uint64_t place) const { return place * length * (kTicksPerMs * 1000) / rate; }
  uint64_t ownTicks(size_t frame) const { return times[frame] * kTicksPerMs; }
  uint64_t distance(size_t frame, uint64_t place) const {
    const uint64_t at = sample(frame), grid = place * length;
    return at > grid ? at - grid : grid - at;
  }

  Slot slotOf(size_t frame) const {
    Slot slot{placeOf(frame), frame, frame + 1, frame};
    while (slot.first > 0 && placeOf(slot.first - 1) == slot.place) --slot.first;
    while (slot.end < times.size() && placeOf(slot.end) == slot.place) ++slot.end;
    // Every frame of the slot must come to the same choice, so a tie goes to the earliest.
    slot.nearest = slot.first;
    for (size_t other = slot.first + 1; other < slot.end; ++other)
      if (distance(other, slot.place) < distance(slot.nearest, slot.place)) slot.nearest = other;
    return slot;
  }

  /// Of two frames that share a place, one may leave for the place beside it when no frame lies there. With room on
  /// both sides, the one farther from their place goes.
  std::optional<Move> moveOf(const Slot &slot) const {
    if (slot.end - slot.first != 2) return std::nullopt;
    const bool roomBefore = slot.place > 0 && (slot.first == 0 || placeOf(slot.first - 1) + 1 < slot.place);
    const bool roomAfter = slot.end == times.size() || placeOf(slot.end) > slot.place + 1;
    if (roomAfter && !(roomBefore && slot.nearest == slot.end - 1)) return Move{slot.end - 1, slot.place + 1};
    if (roomBefore) return Move{slot.first, slot.place - 1};
    return std::nullopt;
  }

  /// The move of a slot, unless the frame of the slot across the empty place wants it more: the nearer frame takes
  /// it, the earlier when both are as near.
  std::optional<Move> winningMove(const Slot &slot) const {
    const std::optional<Move> move = moveOf(slot);
    if (!move) return std::nullopt;
    const bool rises = move->to > slot.place;
    std::optional<Move> rival;
    if (rises && slot.end < times.size() && placeOf(slot.end) == slot.place + 2) rival = moveOf(slotOf(slot.end));
    if (!rises && slot.first > 0 && placeOf(slot.first - 1) + 2 == slot.place) rival = moveOf(slotOf(slot.first - 1));
    if (!rival || rival->to != move->to) return move;
    const uint64_t mine = distance(move->frame, move->to), theirs = distance(rival->frame, move->to);
    return (rises ? mine <= theirs : mine < theirs) ? move : std::nullopt;
  }

  uint64_t ticks(size_t frame) const {
    const Slot own = slotOf(frame);
    if (const std::optional<Move> move = winningMove(own)) return ticksOf(frame == move->frame ? move->to : own.place);
    // A frame that cannot leave keeps its own time. That lies within its place's reach, and on its side of the
    // nearest frame, which is nearer to the place than it: so between its neighbours, whatever their places.
    return frame == own.nearest ? ticksOf(own.place) : ownTicks(frame);
  }

private:
  uint64_t length, rate;
  std::span<const uint64_t> times;
};

} // namespace

uint64_t aacFramePlace(const AacGrid &grid, std::span<const uint64_t> times, size_t at) {
  if (!grid.sampleRate || !grid.frameSamples) return times[at] * kTicksPerMs;
  return Placing(grid, times).ticks(at);
}

uint64_t AacFramePlaces::ticks(const KXSC::Meta &meta, size_t track, uint64_t time) {
  const KXSC::Parts parts(meta.parts(track));
  const size_t first = parts.getFirstValid(), end = parts.getEndValid();
  std::optional<size_t> part;
  if (last && last->first >= first && last->first + 1 < end && last->second + parts.getDuration(last->first) == time)
    part = last->first + 1;
  else
    part = partAt(meta, track, time);
  around.assign(1, time);
  if (!part) {
    last.reset();
    return aacFramePlace(grid, around, 0);
  }
  last = {*part, time};

  // In ms, with room for the rounding down of both times.
  const uint64_t reach =
      grid.sampleRate ? (kPlacesThatMatter + 1) * grid.frameSamples * uint64_t{1000} / grid.sampleRate + 2 : 0;
  uint64_t earlier = time;
  for (size_t before = *part; before > first && around.size() <= kMostAround; --before) {
    const uint64_t gap = parts.getDuration(before - 1);
    if (gap > earlier || time - (earlier - gap) > reach) break;
    earlier -= gap;
    around.push_back(earlier);
  }
  std::reverse(around.begin(), around.end());
  const size_t at = around.size() - 1;
  uint64_t later = time;
  for (size_t after = *part; after + 1 < end && around.size() - at <= kMostAround; ++after) {
    later += parts.getDuration(after);
    if (later - time > reach) break;
    around.push_back(later);
  }
  return aacFramePlace(grid, around, at);
}

std::optional<size_t> AacFramePlaces::partAt(const KXSC::Meta &meta, size_t track, uint64_t time) const {
  const KXSC::Keys keys = meta.getKeys(track, false);
  const KXSC::Parts parts(meta.parts(track));
  const size_t key = keys.findKey(time);
  if (key >= keys.getEndValid()) return std::nullopt;
  size_t part = keys.getFirstPart(key);
  const size_t end = std::min(part + keys.getParts(key), parts.getEndValid());
  for (uint64_t at = keys.getTime(key); part < end && at <= time; at += parts.getDuration(part++))
    if (at == time && part >= parts.getFirstValid()) return part;
  return std::nullopt;
}

} // namespace Vesk
