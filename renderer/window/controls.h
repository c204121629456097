// What the window's controls do, whatever the toolkit.
#pragma once

#include "window/backend.h"

namespace Renda {

/// Stops the player, then releases it. Like `stopPlayer`, it hands what the playback leaves free back to the system.
struct PlayerRelease {
  void operator()(libvlc_media_player_t *player) const;
};
using MediaPlayer = std::unique_ptr<libvlc_media_player_t, PlayerRelease>;

class RendaControls {
public:
  /// Follows whichever player and window these two hold. Only call the actions while there is a window.
  RendaControls(const MediaPlayer &player, const std::unique_ptr<VideoWindow> &window)
      : player_(player), window_(window) {}

  void togglePlay();
  void stopPlayback();
  void sliderChanged(double fraction);
  void toggleFullscreen();
  /// Brings slider, time label and play button up to date.
  void tick();

private:
  const MediaPlayer &player_;
  const std::unique_ptr<VideoWindow> &window_;
};

/// Stops the player, and hands what the playback leaves free back to the system.
void stopPlayer(libvlc_media_player_t *player);
/// Starts or resumes; media that has ended or failed starts again. Gives libVLC's result.
int startPlaying(libvlc_media_player_t *player);

/// "0:59 / 1:30" or "1:02:05 / 2:00:00", from milliseconds.
std::string timeLabel(int64_t position, int64_t length);

} // namespace Renda
