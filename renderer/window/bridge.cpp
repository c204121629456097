/*
 * Carries calls from any thread to the one that owns libVLC and the window. The exported functions
 * put work in `g_queue`, either waiting for its result or returning once it is accepted, and
 * `lmr_vlc_pump` runs it between window events and ticks of the controls. The globals for
 * instance, window and player are touched by that work, which tests them for null when it runs,
 * since they may have gone since it was posted. `lmr_vlc_init` opens the queue and
 * `lmr_vlc_shutdown` closes it.
 */
#include "window/bridge.h"

#include "base/strings.h"
#include "common/text.h"
#include "log/formatter.h"
#include "window/controls.h"
#include "window/main_queue.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vlc/vlc.h>

namespace Renda {
namespace {

constexpr std::chrono::milliseconds kTickInterval{500};
constexpr Clock::time_point kNever = Clock::time_point::max();
constexpr int kFailed = 1;

MainQueue g_queue;
// Globals are destroyed in reverse order, so the player goes before the window and the instance.
// Its deleter holds the address of `g_win`, not the window itself, and so finds a window that is
// opened later.
std::unique_ptr<libvlc_instance_t, decltype(&libvlc_release)> g_vlc(nullptr, libvlc_release);
std::unique_ptr<VideoWindow> g_win;
MediaPlayer g_mp(nullptr, PlayerRelease{&g_win});
RendaControls g_controls(g_mp, g_win);
/// When the controls tick next.
Clock::time_point g_timer = kNever;

void report(const std::string &line) { std::fprintf(stderr, "[LIBVLC] %s\n", line.c_str()); }

/// libVLC's errors quote the media's URL as a controller sent it, with its password, its signed query and any line
/// break, so they pass through the same filter as the arguments of the log. The smb access quotes its location without
/// the scheme.
void relayError(void *, int level, const libvlc_log_t *context, const char *format, va_list arguments) {
  if (level < LIBVLC_ERROR) return;
  const char *module = nullptr, *kind = nullptr;
  libvlc_log_get_context(context, &module, nullptr, nullptr);
  libvlc_log_get_object(context, &kind, nullptr, nullptr);
  const std::string_view name = module ? module : "";
  std::string message;
  Util::appendFormatted(message, format, arguments);
  // Being `Filtered`, the text is not searched for URLs a second time, but it is still cut to
  // length and has its control characters escaped.
  const log::Filtered shown{[&] { return name == "smb" ? redactQuotedLocation(message, name) : redactUrls(message); }};
  report(std::string(name) + " " + kind + " error: " + log::Argument(shown).text());
}

/// The result of `work` on the main thread, or `otherwise` when it does not get there.
template <typename Value>
Value await(Value otherwise, const std::function<Value()> &work) {
  // Capturing by reference relies on the wait: the variable must outlive the work. If the work is
  // refused, the fallback is left as it was.
  g_queue.postAndWait([&] { otherwise = work(); });
  return otherwise;
}

/// Posts a call of a libVLC function on the player of that moment.
template <typename Function, typename... Values>
int postToPlayer(Function function, Values... values) {
  // Copies the function and its values, because the caller may have returned by the time this
  // runs.
  const auto work = [=] {
    if (g_mp) function(g_mp.get(), values...);
  };
  return g_queue.post(work) ? 0 : kFailed;
}

int postToWindow(std::function<void(VideoWindow &)> change) {
  const auto work = [change = std::move(change)] {
    if (g_win) change(*g_win);
  };
  return g_queue.post(work) ? 0 : kFailed;
}

double secondsOf(libvlc_time_t (*getter)(libvlc_media_player_t *)) {
  // Milliseconds become seconds: 90500 gives 90.5, and libVLC's -1 for an unknown time gives
  // -0.001, still negative.
  return await<double>(-1.0, [=] { return g_mp ? getter(g_mp.get()) / 1000.0 : -1.0; });
}

int load(const char *uri) {
  // The old player goes first, so a failure further down leaves no player at all.
  g_mp.reset();
  if (!g_vlc) return kFailed;
  libvlc_media_t *media = libvlc_media_new_location(g_vlc.get(), uri);
  if (!media) {
    report("media_new_location failed");
    return kFailed;
  }
  g_mp.reset(libvlc_media_player_new_from_media(media));
  // The player holds a reference of its own to the media.
  libvlc_media_release(media);
  if (!g_mp) return kFailed;
  showPictures(g_mp.get(), g_win.get());
  report("loaded");
  return 0;
}

} // namespace

int lmr_vlc_init(const char *pluginPath) {
  // Has to precede `libvlc_new`, which looks for its plugins there.
  if (pluginPath && *pluginPath) ::setenv("VLC_PLUGIN_PATH", pluginPath, 1);
  g_queue.setOpen(true);
  onGivenBack([](KeptPlayer kept) {
    // Posted, so that the view is dropped and a waiting player started on the main thread, in that
    // order.
    g_queue.post([=] {
      if (g_win) g_win->dropView(kept);
      startWaitingPlayer(g_mp, g_win.get());
    });
  });
  g_vlc.reset(libvlc_new(0, nullptr));
  if (g_vlc) libvlc_log_set(g_vlc.get(), relayError, nullptr);
  report(g_vlc ? std::string("init OK: ") + libvlc_get_version() : "libvlc_new failed");
  return g_vlc ? 0 : kFailed;
}

void lmr_vlc_pump(double seconds) {
  const auto end = Clock::now() + std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(seconds));
  // The body runs at least once, so a pump of zero seconds still handles what is pending.
  do {
    if (g_win)
      g_win->dispatchEvents(std::min(end, g_timer));
    else
      g_queue.waker().wait(end);
    g_queue.runPending();
    if (Clock::now() >= g_timer) {
      // Counted from now and not from the missed time: after work that blocks for two seconds, one
      // tick follows instead of four.
      g_timer = Clock::now() + kTickInterval;
      g_controls.tick();
    }
  } while (Clock::now() < end);
}

int lmr_vlc_show_window(const char *title) {
  // The title is captured as a bare pointer, which is enough because the caller waits. A second
  // call keeps the window that is there.
  return await<int>(kFailed, [=] {
    if (!g_win) g_win = openWindow(title && *title ? title : "LMR Renderer", g_controls, g_queue.waker().fd());
    if (g_win) g_timer = Clock::now() + kTickInterval;
    report(g_win ? "window shown" : "no display: running without a window");
    return 0;
  });
}

int lmr_vlc_load(const char *uri) {
  return uri && *uri ? await<int>(kFailed, [=] { return load(uri); }) : kFailed;
}

int lmr_vlc_play() {
  return await<int>(kFailed, [] {
    if (!g_mp) return kFailed;
    const int result = startPlaying(g_mp, g_win.get());
    report("play ret=" + std::to_string(result));
    return result;
  });
}

double lmr_vlc_get_position() { return secondsOf(libvlc_media_player_get_time); }
double lmr_vlc_get_duration() { return secondsOf(libvlc_media_player_get_length); }

void lmr_vlc_shutdown() {
  g_queue.postAndWait([] {
    // Closed first, so that nothing posted from now on meets the objects taken down below. The
    // player goes before the window that its deleter refers to.
    g_queue.setOpen(false);
    g_timer = kNever;
    g_mp.reset();
    // Players that libVLC has not given back keep the instance, and may still report, while the program ends.
    if (g_vlc) libvlc_log_unset(g_vlc.get());
    g_vlc.reset();
    g_win.reset();
  });
}

bool lmr_vlc_has_playback() { return hasPlayback(g_mp); }

// Sets the paused state instead of toggling it, so a repeated call leaves the player paused.
int lmr_vlc_pause() { return postToPlayer(libvlc_media_player_set_pause, 1); }
int lmr_vlc_stop() {
  return g_queue.post([] {
    if (g_mp) stopPlayer(g_mp, g_win.get());
  })
             ? 0
             : kFailed;
}
int lmr_vlc_set_volume(int volume) { return postToPlayer(libvlc_audio_set_volume, volume); }
int lmr_vlc_set_mute(int mute) { return postToPlayer(libvlc_audio_set_mute, mute); }
int lmr_vlc_set_speed(double rate) { return postToPlayer(libvlc_media_player_set_rate, static_cast<float>(rate)); }

int lmr_vlc_seek(double seconds) {
  // NaN needs a test of its own, since it compares false with every limit. The limit keeps the
  // conversion to an integer in range: 9e12 seconds are 9e18 microseconds, just under the 64-bit
  // maximum of about 9.22e18.
  if (std::isnan(seconds) || std::abs(seconds) > kLatestPosition) return kFailed;
  return postToPlayer(libvlc_media_player_set_time, static_cast<libvlc_time_t>(seconds * 1000));
}

int lmr_vlc_screenshot(const char *path) {
  if (!path) return kFailed;
  return postToPlayer([file = std::string(path)](libvlc_media_player_t *player) {
    // Width and height of 0 keep the picture's original size.
    libvlc_video_take_snapshot(player, 0, file.c_str(), 0, 0);
  });
}

int lmr_vlc_set_fullscreen(int on) {
  return postToWindow([wanted = on != 0](VideoWindow &window) {
    // Compared when the work runs, so that it counts changes made to the window in the meantime.
    if (window.isFullscreen() != wanted) window.setFullscreen(wanted);
  });
}

int lmr_vlc_set_title(const char *title) {
  // A null title counts as success and posts nothing.
  return title ? postToWindow([text = std::string(title)](VideoWindow &window) { window.setTitle(text); }) : 0;
}

} // namespace Renda
