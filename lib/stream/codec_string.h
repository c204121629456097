// The codec texts of RFC 6381, as playlists and players want them.
#pragma once

#include <string>

namespace Util {

/// For one of the server's codec names and the track's init data; empty for a codec without such a text.
std::string codecString(const std::string &codec, const std::string &initData = "", bool mp3Short = false);

} // namespace Util
