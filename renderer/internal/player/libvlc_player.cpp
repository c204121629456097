/*
 * Translates the `Player` interface into `lmr_vlc_*` calls. Loading and starting media report
 * failure, and the getters turn a negative number into an error; the results of the other commands
 * are dropped. The only state kept here is the URI last started, which decides whether `Play`
 * loads or merely resumes.
 */
#include "player/libvlc_player.h"

#include "window/bridge.h"
#include "window/stopping.h"

#include <mutex>
#include <utility>

namespace Renda::player {
namespace {

// Zero is a valid time, such as the position at the start; only negative values mean that there is
// none.
Result<double> available(double seconds, const char *otherwise) {
  return seconds < 0 ? Error(otherwise) : Result(seconds);
}

/// Nobody waits for a posted command, so there is no failure to report.
Error posted(int) { return {}; }

class LibVLCPlayer final : public Player {
public:
  // Play "a" then "a" loads once and plays twice; "a", "b", "a" loads each time. An empty URI
  // never counts as loaded.
  Error Play(const RunContext &, const std::string &uri, int volume) override {
    // Held across load and play, so that two callers cannot mix one's media with the other's URI.
    // The other commands do not take it, so they need not wait for a slow load.
    const std::lock_guard lock(mu);
    // Forgotten until playback starts, so that the attempt after a failure loads again.
    const bool loaded = !uri.empty() && std::exchange(currentURI, "") == uri;
    if (!loaded && lmr_vlc_load(uri.c_str())) return Error("media cannot be loaded");
    if (lmr_vlc_play()) return Error("playback does not start");
    // Set as soon as playback has started, since the volume's result does not count as a failure
    // of `Play`.
    currentURI = uri;
    return posted(lmr_vlc_set_volume(volume));
  }

  Result<double> GetDuration(const RunContext &) override {
    return available(lmr_vlc_get_duration(), "no duration available");
  }
  Result<double> GetPosition(const RunContext &) override {
    return available(lmr_vlc_get_position(), "no position available");
  }
  Error Pause(const RunContext &) override { return posted(lmr_vlc_pause()); }
  Error Screenshot(const RunContext &, const std::string &path) override {
    return posted(lmr_vlc_screenshot(path.c_str()));
  }
  Error Seek(const RunContext &, double seconds) override { return posted(lmr_vlc_seek(seconds)); }
  Error SetFullscreen(const RunContext &, bool on) override { return posted(lmr_vlc_set_fullscreen(on)); }
  Error SetMute(const RunContext &, bool mute) override { return posted(lmr_vlc_set_mute(mute)); }
  Error SetSpeed(const RunContext &, double rate) override { return posted(lmr_vlc_set_speed(rate)); }
  Error SetTitle(const RunContext &, const std::string &title) override {
    return posted(lmr_vlc_set_title(title.c_str()));
  }
  Error SetVolume(const RunContext &, int volume) override { return posted(lmr_vlc_set_volume(volume)); }
  Error Stop(const RunContext &ctx) override { return StopPlayback(ctx); }
  // Leaves `currentURI` as it is, so `Play` with the same URI afterwards starts the media without
  // loading it again.
  Error StopPlayback(const RunContext &) override { return posted(lmr_vlc_stop()); }

private:
  // Guards `currentURI`, and keeps the steps of `Play` together.
  std::mutex mu;
  // Empty until a `Play` succeeds, which makes the first one load.
  std::string currentURI;
};

} // namespace

std::shared_ptr<Player> NewLibVLCPlayer() { return std::make_shared<LibVLCPlayer>(); }

Error InitGUI(const std::string &pluginPath, const std::string &title) {
  // On failure no window is shown, and the caller gets the error.
  if (lmr_vlc_init(pluginPath.c_str())) return Error("libvlc_new failed");
  lmr_vlc_show_window(title.c_str());
  return {};
}

void PumpGUI(double seconds) { lmr_vlc_pump(seconds); }
void ShutdownGUI() { lmr_vlc_shutdown(); }
bool PlayersLeftInLibVLC() { return playersKept() > 0; }
size_t PlayersLeft() { return playersKept(); }
bool HasPlayback() { return lmr_vlc_has_playback(); }

} // namespace Renda::player
