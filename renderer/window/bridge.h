// The only way to libVLC and the window, both of which belong to the main thread.
//
// On the main thread a function does its work at once. On any other it posts the work, which runs, in order, while the
// main thread is in `lmr_vlc_pump`. Texts are copied. Diagnostics go to standard error.
#pragma once

namespace Renda {

/// In seconds: libVLC counts microseconds in 64 bits.
inline constexpr double kLatestPosition = 9e12;

/// Makes the libVLC instance on the calling thread; non-zero on failure. The folder may be null or empty.
int lmr_vlc_init(const char *pluginPath);
/// Main thread only.
void lmr_vlc_pump(double seconds);

// These wait for their work. The integer results are 0 for success.

/// Where no display opens, it says so, and media plays unseen.
int lmr_vlc_show_window(const char *title);
/// Replaces the player by one for this media, without starting it. A null or empty URI leaves the present one alone.
int lmr_vlc_load(const char *uri);
int lmr_vlc_play();
/// In seconds; negative without a player, and while the player does not know.
double lmr_vlc_get_position();
double lmr_vlc_get_duration();
/// From here until the next `lmr_vlc_init`, every post fails at once, also those that are waiting.
void lmr_vlc_shutdown();
/// Whether the player plays, is paused or opens its media, or waits to start. Main thread only.
bool lmr_vlc_has_playback();

// These do not wait: 0 only says that the work was accepted. It does nothing without a player, or without a window.

int lmr_vlc_pause();
int lmr_vlc_stop();
int lmr_vlc_seek(double seconds);
int lmr_vlc_set_volume(int volume);
int lmr_vlc_set_mute(int mute);
int lmr_vlc_set_speed(double rate);
int lmr_vlc_screenshot(const char *path);
int lmr_vlc_set_fullscreen(int on);
int lmr_vlc_set_title(const char *title);

} // namespace Renda
