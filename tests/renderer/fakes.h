// Stand-ins for the renderer's player and terminal.
#pragma once

#include "log/log.h"
#include "state/player_state.h"

#include <cmath>
#include <set>
#include <utility>

namespace Testing {

/// Notes each command as a line of text, and fails those that it is told to.
class FakePlayer : public Renda::player::Player {
public:
  using Context = const Renda::RunContext &;
  using Error = Renda::Error;

  // Bare method names such as "Seek", matched whole. `reading` looks here without the lock, so
  // fill it before another thread uses the player.
  std::set<std::string> failing;
  // Atomic, so that a test can move it while another thread asks for it.
  std::atomic<double> position = 0;

  /// The commands since the last call, between semicolons.
  std::string takeCalls() {
    const std::lock_guard lock(mutex_);
    return std::exchange(calls_, "");
  }

  // Readings leave no trace in `takeCalls`, however often they are polled.
  Renda::Result<double> GetDuration(Context) override { return reading("GetDuration", 3725.5); }
  Renda::Result<double> GetPosition(Context) override { return reading("GetPosition", position); }
  Error Pause(Context) override { return note("Pause"); }
  Error Play(Context, const std::string &uri, int volume) override {
    return note("Play", uri + " " + std::to_string(volume));
  }
  Error Screenshot(Context, const std::string &path) override { return note("Screenshot", path); }
  // In whole milliseconds, which keeps the text short and exact: 12.3456 gives "Seek 12346".
  Error Seek(Context, double seconds) override { return note("Seek", std::to_string(std::llround(seconds * 1000))); }
  Error SetFullscreen(Context, bool on) override { return note("SetFullscreen", std::to_string(on)); }
  Error SetMute(Context, bool mute) override { return note("SetMute", std::to_string(mute)); }
  Error SetSpeed(Context, double rate) override { return note("SetSpeed", std::to_string(rate)); }
  Error SetTitle(Context, const std::string &title) override { return note("SetTitle", title); }
  Error SetVolume(Context, int volume) override { return note("SetVolume", std::to_string(volume)); }
  // A context that has already ended shows in the text as "Stop too late".
  Error Stop(Context ctx) override { return note("Stop", ctx.ended() ? "too late" : ""); }
  Error StopPlayback(Context) override { return note("StopPlayback"); }

private:
  Renda::Result<double> reading(const char *name, double value) const {
    return failing.contains(name) ? Error("unknown") : Renda::Result(value);
  }

  Error note(const std::string &name, const std::string &details = "") {
    const std::lock_guard lock(mutex_);
    // Pause and then a seek to 2 seconds give "Pause; Seek 2000".
    calls_ += (calls_.empty() ? "" : "; ") + name + (details.empty() ? "" : " " + details);
    // An empty message is success. A command that is told to fail has still been recorded above.
    return Error(failing.contains(name) ? name + " broke" : "");
  }

  std::mutex mutex_;
  std::string calls_;
};

/// Collects what the default logger writes.
class CapturedLog {
public:
  CapturedLog() {
    // The handler can outlive this object, so the output function holds its own share of the text.
    Renda::log::defaultHandler()->SetOutput([text = text_](std::string_view line) {
      const std::lock_guard lock(text->mutex);
      text->lines += line;
      return Renda::Error();
    });
  }

  std::string text() const {
    // Flushed before locking, because the output function takes the same mutex and could otherwise
    // wait for it forever.
    Renda::log::defaultLogger().Flush();
    const std::lock_guard lock(text_->mutex);
    return text_->lines;
  }

private:
  struct Text {
    std::mutex mutex;
    std::string lines;
  };
  std::shared_ptr<Text> text_ = std::make_shared<Text>();
};

} // namespace Testing
