/*
 * Plays, pauses, stops and seeks one libVLC player for the window, and keeps the controls in step
 * with it. A player that must wait for a kept one is only marked in `g_waiting`, and
 * `startWaitingPlayer` starts it later. Both ways of stopping go through `stopWithinLimit`; a
 * non-zero result sends the view aside with the old player.
 */
#include "window/controls.h"

#include "base/strings.h"
#include "window/stopping.h"

#include <cstdio>

#include <vlc/vlc.h>

namespace Renda {
namespace {

// Cuts to whole seconds, so 59,999 ms gives "0:59"; negative times show as "0:00".
std::string clockText(int64_t milliseconds) {
  const long seconds = std::max<int64_t>(milliseconds / 1000, 0);
  if (seconds < 3600) return Util::formatString("%ld:%02ld", seconds / 60, seconds % 60);
  return Util::formatString("%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

/// The player that is to start once the kept player that it waits for is given back.
libvlc_media_player_t *g_waiting = nullptr;

} // namespace

void PlayerRelease::operator()(libvlc_media_player_t *player) const {
  // The mark is compared by address, which a later player could be given again.
  if (g_waiting == player) g_waiting = nullptr;
  const KeptPlayer kept = stopWithinLimit(player, true);
  if (kept && window && *window) (*window)->setAside(kept);
}

/// Left to itself, libVLC would draw on the terminal or the frame buffer.
void discardPictures(libvlc_media_player_t *player) {
  constexpr unsigned kSide = 32, kPitch = kSide * 4;
  // 32 rows of 128 bytes, overwritten by each picture and never read.
  alignas(64) static uint8_t picture[kSide * kPitch];
  const auto lock = [](void *, void **planes) { return planes[0] = picture; };
  libvlc_video_set_callbacks(player, lock, nullptr, nullptr, nullptr);
  libvlc_video_set_format(player, "RV32", kSide, kSide, kPitch);
}

void showPictures(libvlc_media_player_t *player, VideoWindow *window) {
  window ? window->attach(player) : discardPictures(player);
}

void stopPlayer(MediaPlayer &player, VideoWindow *window) {
  if (g_waiting == player.get()) g_waiting = nullptr;
  // This takes a reference of its own, before the stop, because afterwards the player may belong
  // to the stopping thread. The last line gives it back.
  libvlc_media_t *media = libvlc_media_player_get_media(player.get());
  if (const KeptPlayer kept = stopWithinLimit(player.get(), false)) {
    // The stopping thread has it now, and it may still draw in its view, which libVLC lets no other player have.
    (void)player.release();
    // Must come before `showPictures`, which would otherwise attach the new player to the view
    // that the old one may still draw in.
    if (window) window->setAside(kept);
    player.reset(media ? libvlc_media_player_new_from_media(media) : nullptr);
    if (player) showPictures(player.get(), window);
  }
  if (media) libvlc_media_release(media);
}

int startPlaying(MediaPlayer &player, VideoWindow *window) {
  if (const size_t kept = playersKept(); kept >= kMostPlayersKept) {
    std::fprintf(stderr, "[LIBVLC] %zu players that libVLC does not give back: nothing more plays until restart\n",
                 kept);
    return -1;
  }
  // libVLC keeps a finished input, and would "resume" that to no effect.
  const libvlc_state_t state = libvlc_media_player_get_state(player.get());
  if (state == libvlc_Ended || state == libvlc_Error) stopPlayer(player, window);
  // `stopPlayer` leaves null when there was no media or no new player could be made.
  if (!player) return -1;
  // Asked after the stop above, which may itself have just left a kept player in the same access.
  if (waitsForAKeptPlayer(player.get())) {
    if (g_waiting != player.get())
      std::fputs("[LIBVLC] a player given up on is still in the access that this media needs, which takes one at a "
                 "time: it starts once that one is given back\n",
                 stderr);
    g_waiting = player.get();
    return 0;
  }
  return libvlc_media_player_play(player.get());
}

void startWaitingPlayer(MediaPlayer &player, VideoWindow *window) {
  if (!g_waiting || g_waiting != player.get() || waitsForAKeptPlayer(g_waiting)) return;
  // Cleared first, because `startPlaying` only ever sets the mark: left standing, it would make
  // `hasPlayback` true even after a failed start.
  g_waiting = nullptr;
  std::fprintf(stderr, "[LIBVLC] play ret=%d\n", startPlaying(player, window));
}

bool hasPlayback(const MediaPlayer &player) {
  if (!player) return false;
  // A marked player has not been started, so libVLC's state would not show it.
  if (g_waiting == player.get()) return true;
  switch (libvlc_media_player_get_state(player.get())) {
  case libvlc_Opening:
  case libvlc_Buffering:
  case libvlc_Playing:
  case libvlc_Paused: return true;
  default: return false;
  }
}

std::string timeLabel(int64_t position, int64_t length) { return clockText(position) + " / " + clockText(length); }

void RendaControls::togglePlay() {
  if (!player_) return;
  const bool wasPlaying = libvlc_media_player_is_playing(player_.get());
  if (wasPlaying)
    libvlc_media_player_set_pause(player_.get(), 1);
  else
    startPlaying(player_, window_.get());
  // Goes by the state before the click, because libVLC starts playing asynchronously; `tick` later
  // shows what came of it.
  window_->setPlayButton(wasPlaying ? kPlayTitle : kPauseTitle);
}

void RendaControls::stopPlayback() {
  if (!player_) return;
  stopPlayer(player_, window_.get());
  window_->setSlider(0);
  window_->setTimeLabel(kNoTimeText);
  window_->setPlayButton(kPlayTitle);
}

void RendaControls::sliderChanged(double fraction) {
  const libvlc_time_t length = player_ ? libvlc_media_player_get_length(player_.get()) : 0;
  // An unknown length is not above 0, and the move is then ignored. With 120,000 ms, a fraction of
  // 0.25 seeks to 30,000 ms.
  if (length > 0) libvlc_media_player_set_time(player_.get(), static_cast<libvlc_time_t>(length * fraction));
}

void RendaControls::toggleFullscreen() { window_->setFullscreen(!window_->isFullscreen()); }

void RendaControls::tick() {
  if (!player_) return;
  // Some video outputs leave their last picture behind.
  if (!libvlc_media_player_has_vout(player_.get())) window_->clearVideo();
  const libvlc_time_t position = libvlc_media_player_get_time(player_.get());
  if (const libvlc_time_t length = libvlc_media_player_get_length(player_.get()); length > 0) {
    // Moving a held slider would pull it out of the user's hand.
    if (!window_->sliderHeld()) window_->setSlider(static_cast<double>(position) / length);
    window_->setTimeLabel(timeLabel(position, length));
  }
  window_->setPlayButton(libvlc_media_player_is_playing(player_.get()) ? kPauseTitle : kPlayTitle);
}

} // namespace Renda
