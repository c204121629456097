#include "output/player/assets.h"

namespace Vesk {

std::optional<std::string_view> playerAsset(std::string_view) { return std::nullopt; }

} // namespace Vesk
