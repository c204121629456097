// The one shared record of what is playing, how loud, and which controller is in charge.
#pragma once

#include "player/player.h"
#include "state/volume_mapping.h"

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace Renda::state {

// The transport states. They record what controllers commanded, and are never read back from the player.
inline constexpr const char *kStopped = "STOPPED";
inline constexpr const char *kTransitioning = "TRANSITIONING";
inline constexpr const char *kPlaying = "PLAYING";
inline constexpr const char *kPaused = "PAUSED_PLAYBACK";

inline constexpr std::chrono::minutes playerMaxIdle{10};

using PlayerPtr = std::shared_ptr<player::Player>;
/// Runs under the state's lock, so it must only construct.
using PlayerFactory = std::function<PlayerPtr()>;

struct Timing {
  std::function<Clock::time_point()> now = Clock::now;
  Clock::duration reaperTick = std::chrono::seconds(60);
};

struct Media {
  std::string uri;
  std::string meta;
};

struct Acquisition {
  bool acquired;
  bool preempted;
};

class PlayerState {
public:
  /// Starts the reaper, which ends with the context or with this object.
  PlayerState(RunContext ctx, PlayerFactory playerFactory, Timing timing);

  const RunContext &Context() const { return ctx; }
  /// Runs `command` while no other command, the reaper or `Stop` runs. Getters do not wait for it.
  void Serialize(const std::function<void()> &command);

  /// Both count as a use of the player.
  PlayerPtr EnsurePlayer();
  PlayerPtr GetActivePlayer();
  /// Stops and drops the player, if there is one.
  Error StopPlayer();
  /// At the end of the run: stops the player within 2 s and ends the session.
  void Stop();

  Media GetURI() const;
  /// Also sets the transport state to stopped.
  void SetURI(std::string uri, std::string meta);
  std::string GetTransportState() const;
  void SetTransportState(std::string state);

  int GetVolume() const;
  /// The volume that a request comes to; only `Commit` stores it.
  int PreviewVolumeRequest(const std::string &controller, int requested, double scale) const;
  int CommitVolumeRequest(const std::string &controller, int requested, double scale);
  /// A controller whose requests are scaled is shown its own last request.
  int GetReportedVolume(const std::string &controller, double scale) const;
  bool GetMute() const;
  void SetMute(bool on);

  /// After a preemption, the caller stops the previous owner's player.
  Acquisition AcquireSession(const std::string &controller, bool allowPreempt);
  /// Ignored unless the controller is the owner.
  void ReleaseSession(const std::string &controller);

  /// One pass of the reaper: ends a session whose player has neither been used nor moved for `playerMaxIdle`.
  void reapExpiredPlayer();

private:
  void reaper(std::stop_token stop);
  void notePlaybackProgress();
  PlayerPtr takePlayer();
  void clearSession();

  const RunContext ctx;
  const PlayerFactory playerFactory;
  const Timing timing;
  /// Taken before `mu`.
  std::mutex commandMu;
  /// Guards everything below, and is never held across a call of the player.
  mutable std::shared_mutex mu;

  PlayerPtr player;
  Clock::time_point playerLastUsed;
  double positionAtLastTick = 0;
  std::string transportURI;
  std::string transportMeta;
  std::string transportState = kStopped;
  int volume = 50;
  volumeMapping mapping;
  bool mute = false;
  std::string sessionOwner;
  Clock::time_point sessionSince;
  Clock::time_point sessionUsed;

  std::jthread reaperTask;
};

std::unique_ptr<PlayerState> NewWithPlayerFactory(RunContext ctx, PlayerFactory factory, Timing timing = {});
/// With players that use the renderer's window.
std::unique_ptr<PlayerState> New(RunContext ctx);

} // namespace Renda::state
