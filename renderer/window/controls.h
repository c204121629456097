// What the window's controls do, whatever the toolkit.
#pragma once

#include "window/backend.h"

namespace Renda {

/// Stops the player, then releases it, away from the calling thread, and waits for that within the limit of
/// `stopWithinLimit`. Like `stopPlayer`, it hands what the playback leaves free back to the system.
struct PlayerRelease {
  /// Where a player given up on leaves its view; it may hold no window.
  const std::unique_ptr<VideoWindow> *window = nullptr;
  void operator()(libvlc_media_player_t *player) const;
};
using MediaPlayer = std::unique_ptr<libvlc_media_player_t, PlayerRelease>;

class RendaControls {
public:
  /// Follows whichever player and window these two hold. Only call the actions while there is a window.
  RendaControls(MediaPlayer &player, const std::unique_ptr<VideoWindow> &window) : player_(player), window_(window) {}

  void togglePlay();
  void stopPlayback();
  void sliderChanged(double fraction);
  void toggleFullscreen();
  /// Brings slider, time label and play button up to date.
  void tick();

private:
  MediaPlayer &player_;
  const std::unique_ptr<VideoWindow> &window_;
};

/// Shows the player's pictures in the window; without a window, nowhere.
void showPictures(libvlc_media_player_t *player, VideoWindow *window);
/// Stops the player, and hands what the playback leaves free back to the system. When libVLC does not give the player
/// back in time, a new player of the same media takes its place, in the same window; it may be null.
void stopPlayer(MediaPlayer &player, VideoWindow *window);
/// Starts or resumes; media that has ended or failed starts again. Gives libVLC's result, or -1 when it plays nothing
/// because libVLC keeps too many players. A player that `waitsForAKeptPlayer` is only marked, and gives 0.
int startPlaying(MediaPlayer &player, VideoWindow *window);
/// Starts the player if it was marked so by `startPlaying` and need wait no more; call it when a kept player is back.
void startWaitingPlayer(MediaPlayer &player, VideoWindow *window);
/// Whether it plays, is paused or opens its media, or waits to start.
bool hasPlayback(const MediaPlayer &player);

/// "0:59 / 1:30" or "1:02:05 / 2:00:00", from milliseconds.
std::string timeLabel(int64_t position, int64_t length);

} // namespace Renda
