// The browser player's files, compiled into the library.
#pragma once

#include <optional>
#include <string_view>

namespace Vesk {

/// By the path under which it is served, such as "/hlsjs.js", "/skins/default.css" or "/favicon.ico". The player core
/// is "core", and a module is "module/" and its name. Nothing for a file that this build does not have.
std::optional<std::string_view> playerAsset(std::string_view name);

} // namespace Vesk
