// The orders of preference among tracks.
#include "stream/track_selection.h"

#include "stream/kxsc_meta.h"

namespace Util {

std::atomic<trackSortOrder> defaultTrackSortOrder = SortDefault;

std::optional<trackSortOrder> parseTrackSortOrder(std::string_view text) {
  constexpr std::pair<std::string_view, trackSortOrder> kOptionTexts[] = {
      {"bps_lth", SortLowestBpsFirst},   {"bps_htl", SortHighestBpsFirst}, {"id_lth", SortLowestIndexFirst},
      {"id_htl", SortHighestIndexFirst}, {"res_lth", SortLowestResFirst},  {"res_htl", SortHighestResFirst},
      {"optimal", SortOptimal}};
  for (const auto &[name, order] : kOptionTexts) {
    if (text == name) return order;
  }
  return std::nullopt;
}

void sortTracks(const std::set<size_t> &tracks, const KXSC::Meta &meta, trackSortOrder order,
                std::list<size_t> &result) {
  const auto pictureThenRate = [&](size_t track) {
    return uint64_t{meta.getWidth(track) * meta.getHeight(track)} << 32 | meta.getRate(track);
  };
  // Lowest first, with `~` turning an order round. Each is read once, since a live input keeps changing them.
  const auto rank = [&](size_t track) -> std::pair<uint64_t, size_t> {
    switch (order) {
    case SortLowestBpsFirst: return {meta.getBps(track), ~track};
    case SortHighestBpsFirst: return {~meta.getBps(track), ~track};
    case SortHighestIndexFirst: return {0, ~track};
    case SortLowestResFirst: return {pictureThenRate(track), track};
    case SortHighestResFirst: return {~pictureThenRate(track), track};
    case SortDefault:
    case SortOptimal: return {~meta.getQuality(track), ~track};
    default: return {0, track};
    }
  };
  std::map<std::pair<uint64_t, size_t>, size_t> ranked;
  for (const size_t track : tracks) ranked[rank(track)] = track;
  result.clear();
  for (const auto &entry : ranked) result.push_back(entry.second);
}

} // namespace Util
