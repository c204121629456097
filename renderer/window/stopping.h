// Stopping a libVLC player away from the thread that serves every command. A stop joins the player's input thread,
// and some accesses wait on the network without end and cannot be interrupted (an SSH greeting that never comes, an
// RTSP answer that never ends, an SMB server that never answers), so libVLC may never give such a player back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

struct libvlc_media_player_t;

namespace Renda {

/// How long a stop is waited for, whether the player draws or not: a player given up on keeps the view it drew in,
/// and the next one draws in a view of its own.
inline constexpr std::chrono::milliseconds kStopLimit{500};
/// Players that libVLC has not given back, each with a thread or two and a socket. Past this many nothing more plays,
/// so that a peer on the network cannot take all the threads of the process.
inline constexpr size_t kMostPlayersKept = 8;

/// Names a player given up on; zero for one that stopped in time.
using KeptPlayer = uint64_t;

/// Stops the player on a thread of its own; with `release`, releases it then too. Non-zero when the stop has not
/// ended within its limit: the player is then the thread's, which releases it once libVLC gives it back, and the
/// caller must not touch it again.
KeptPlayer stopWithinLimit(libvlc_media_player_t *player, bool release);
/// Those given up on and not yet given back.
size_t playersKept();
/// Whether the player's media goes through an access whose library takes one thread at a time, while a player of the
/// same access is kept: it may only start once that one is given back.
bool waitsForAKeptPlayer(libvlc_media_player_t *player);
/// Called, on the stopping thread, each time libVLC gives a kept player back. Set it before any player stops.
void onGivenBack(std::function<void(KeptPlayer)> hook);

} // namespace Renda
