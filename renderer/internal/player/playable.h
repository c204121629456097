// Which URIs a controller may have the renderer play.
#pragma once

#include <string_view>

namespace Renda::player {

/// An absolute URI whose scheme names a way of reaching media that libVLC reads well. libVLC guesses an access for an
/// address without a scheme, and some of its guesses, and some of its other accesses, end or flood the process.
bool playable(std::string_view uri);

} // namespace Renda::player
