/*
 * Looks up an embedded player file by its exact name in a table compiled in; an unknown name gives
 * nothing.
 */
#include "output/player/assets.h"

namespace Vesk {

namespace {

struct Asset {
  std::string_view name, contents;
};

constexpr Asset kAssets[] = {
#include "asset_table.inc" // Written by tools/embed.js.
};

} // namespace

std::optional<std::string_view> playerAsset(std::string_view name) {
  for (const Asset &asset : kAssets)
    if (asset.name == name) return asset.contents;
  return std::nullopt;
}

} // namespace Vesk
