// Stopping a libVLC player away from the thread that serves every command. A stop joins the player's input thread,
// and some accesses wait on the network without end and cannot be interrupted (an SSH greeting that never comes, an
// RTSP answer that never ends), so libVLC may never give such a player back.
#pragma once

#include <chrono>
#include <cstddef>

struct libvlc_media_player_t;

namespace Renda {

/// How long a stop is waited for. A player that draws holds the window, which the next one can only have once the
/// last has let it go; one that does not draw lets nothing wait for it for long.
inline constexpr std::chrono::milliseconds kStopLimit{500};
inline constexpr std::chrono::milliseconds kDrawingStopLimit{5000};
/// Players that libVLC has not given back, each with a thread or two and a socket. Past this many nothing more plays,
/// so that a peer on the network cannot take all the threads of the process.
inline constexpr size_t kMostPlayersKept = 8;

/// Stops the player on a thread of its own; with `release`, releases it then too. False when the stop has not ended
/// within its limit: the player is then the thread's, which releases it once libVLC gives it back, and the caller
/// must not touch it again.
bool stopWithinLimit(libvlc_media_player_t *player, bool release);
/// Those given up on and not yet given back.
size_t playersKept();

} // namespace Renda
