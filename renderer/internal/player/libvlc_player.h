// The player that shows its media in the renderer's window, and that window's life.
#pragma once

#include "player/player.h"

#include <memory>

namespace Renda::player {

/// All of these drive the process's one window. A new one differs only in that its first `Play` always loads.
std::shared_ptr<Player> NewLibVLCPlayer();

/// Starts libVLC and shows the window. Main thread only, like `PumpGUI`.
Error InitGUI(const std::string &pluginPath, const std::string &title);
/// Serves the window, and the players of other threads, for that long.
void PumpGUI(double seconds);
void ShutdownGUI();
/// Whether players that libVLC has not given back still have threads in it. The program must then end without
/// destroying what those threads may still use.
bool PlayersLeftInLibVLC();
/// How many; only a new process gets rid of them.
size_t PlayersLeft();
/// Whether the window has a film playing, paused, or waiting to start. Main thread only.
bool HasPlayback();

} // namespace Renda::player
