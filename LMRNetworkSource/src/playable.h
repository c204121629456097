// Which files of a directory are worth showing in a player.
#pragma once

#include <string_view>

namespace lmr {

/// Whether the extension, in any letter case, is that of a video, a sound or a playlist.
bool isPlayableFile(std::string_view name);
/// UPnP servers name an entry by its title, so the path of its URI counts too.
bool isPlayableEntry(std::string_view name, std::string_view uri);

} // namespace lmr
