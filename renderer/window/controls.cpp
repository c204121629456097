#include "window/controls.h"

#include "base/platform.h"
#include "base/strings.h"

#include <vlc/vlc.h>

namespace Renda {
namespace {

std::string clockText(int64_t milliseconds) {
  const long seconds = std::max<int64_t>(milliseconds / 1000, 0);
  if (seconds < 3600) return Util::formatString("%ld:%02ld", seconds / 60, seconds % 60);
  return Util::formatString("%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

} // namespace

void PlayerRelease::operator()(libvlc_media_player_t *player) const {
  libvlc_media_player_stop(player);
  libvlc_media_player_release(player);
  Platform::returnFreeMemory();
}

void stopPlayer(libvlc_media_player_t *player) {
  libvlc_media_player_stop(player);
  // What the playback's threads freed would otherwise stay with the allocator, and the next playback would not need
  // all of it.
  Platform::returnFreeMemory();
}

int startPlaying(libvlc_media_player_t *player) {
  // libVLC keeps a finished input, and would "resume" that to no effect.
  const libvlc_state_t state = libvlc_media_player_get_state(player);
  if (state == libvlc_Ended || state == libvlc_Error) stopPlayer(player);
  return libvlc_media_player_play(player);
}

std::string timeLabel(int64_t position, int64_t length) { return clockText(position) + " / " + clockText(length); }

void RendaControls::togglePlay() {
  if (!player_) return;
  const bool wasPlaying = libvlc_media_player_is_playing(player_.get());
  if (wasPlaying)
    libvlc_media_player_set_pause(player_.get(), 1);
  else
    startPlaying(player_.get());
  window_->setPlayButton(wasPlaying ? kPlayTitle : kPauseTitle);
}

void RendaControls::stopPlayback() {
  if (!player_) return;
  stopPlayer(player_.get());
  window_->setSlider(0);
  window_->setTimeLabel(kNoTimeText);
  window_->setPlayButton(kPlayTitle);
}

void RendaControls::sliderChanged(double fraction) {
  const libvlc_time_t length = player_ ? libvlc_media_player_get_length(player_.get()) : 0;
  if (length > 0) libvlc_media_player_set_time(player_.get(), static_cast<libvlc_time_t>(length * fraction));
}

void RendaControls::toggleFullscreen() { window_->setFullscreen(!window_->isFullscreen()); }

void RendaControls::tick() {
  if (!player_) return;
  // Some video outputs leave their last picture behind.
  if (!libvlc_media_player_has_vout(player_.get())) window_->clearVideo();
  const libvlc_time_t position = libvlc_media_player_get_time(player_.get());
  if (const libvlc_time_t length = libvlc_media_player_get_length(player_.get()); length > 0) {
    if (!window_->sliderHeld()) window_->setSlider(static_cast<double>(position) / length);
    window_->setTimeLabel(timeLabel(position, length));
  }
  window_->setPlayButton(libvlc_media_player_is_playing(player_.get()) ? kPauseTitle : kPlayTitle);
}

} // namespace Renda
