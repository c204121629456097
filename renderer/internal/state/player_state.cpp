#include "state/player_state.h"

#include "log/log.h"
#include "monitoring/metrics.h"
#include "player/libvlc_player.h"

#include <utility>

namespace Renda::state {

PlayerState::PlayerState(RunContext ctx, PlayerFactory playerFactory, Timing timing)
    : ctx(std::move(ctx)), playerFactory(std::move(playerFactory)), timing(std::move(timing)),
      reaperTask([this](std::stop_token stop) { reaper(stop); }) {}

void PlayerState::Serialize(const std::function<void()> &command) {
  const std::lock_guard lock(commandMu);
  command();
}

PlayerPtr PlayerState::EnsurePlayer() {
  const std::lock_guard lock(mu);
  playerLastUsed = timing.now();
  if (!player) {
    player = playerFactory();
    monitoring::GetMetrics().RecordPlayerSession();
  }
  return player;
}

PlayerPtr PlayerState::GetActivePlayer() {
  const std::lock_guard lock(mu);
  if (player) playerLastUsed = timing.now();
  return player;
}

PlayerPtr PlayerState::takePlayer() {
  const std::lock_guard lock(mu);
  playerLastUsed = {};
  positionAtLastTick = 0;
  return std::exchange(player, nullptr);
}

Error PlayerState::StopPlayer() {
  const PlayerPtr taken = takePlayer();
  return taken ? taken->Stop(ctx) : Error();
}

void PlayerState::Stop() {
  const std::lock_guard command(commandMu);
  if (const PlayerPtr taken = takePlayer()) {
    // The run's own context has ended by now.
    const RunContext grace{.deadline = Clock::now() + std::chrono::seconds(2)};
    if (const Error error = taken->Stop(grace)) log::Info("player stop error: %v", error);
  }
  const std::lock_guard lock(mu);
  clearSession();
}

Media PlayerState::GetURI() const {
  const std::shared_lock lock(mu);
  return {transportURI, transportMeta};
}

void PlayerState::SetURI(std::string uri, std::string meta) {
  const std::lock_guard lock(mu);
  transportURI = std::move(uri);
  transportMeta = std::move(meta);
  transportState = kStopped;
}

std::string PlayerState::GetTransportState() const {
  const std::shared_lock lock(mu);
  return transportState;
}

void PlayerState::SetTransportState(std::string state) {
  const std::lock_guard lock(mu);
  transportState = std::move(state);
}

int PlayerState::GetVolume() const {
  const std::shared_lock lock(mu);
  return volume;
}

int PlayerState::PreviewVolumeRequest(const std::string &controller, int requested, double scale) const {
  const std::shared_lock lock(mu);
  return mapVolumeRequest(volume, mapping, controller, requested, scale).volume;
}

int PlayerState::CommitVolumeRequest(const std::string &controller, int requested, double scale) {
  const std::lock_guard lock(mu);
  MappedVolume mapped = mapVolumeRequest(volume, mapping, controller, requested, scale);
  mapping = std::move(mapped.mapping);
  return volume = mapped.volume;
}

int PlayerState::GetReportedVolume(const std::string &controller, double scale) const {
  const std::shared_lock lock(mu);
  return scale > 1 && mapping.active && mapping.controller == controller ? mapping.raw : volume;
}

bool PlayerState::GetMute() const {
  const std::shared_lock lock(mu);
  return mute;
}

void PlayerState::SetMute(bool on) {
  const std::lock_guard lock(mu);
  mute = on;
}

Acquisition PlayerState::AcquireSession(const std::string &controller, bool allowPreempt) {
  const std::lock_guard lock(mu);
  const bool contested = !sessionOwner.empty() && sessionOwner != controller;
  if (contested && !allowPreempt) return {.acquired = false, .preempted = false};
  sessionUsed = timing.now();
  if (sessionOwner != controller) {
    sessionOwner = controller;
    sessionSince = sessionUsed;
    mapping = {};
  }
  if (contested) transportState = kStopped;
  return {.acquired = true, .preempted = contested};
}

void PlayerState::ReleaseSession(const std::string &controller) {
  const std::lock_guard lock(mu);
  if (sessionOwner == controller) clearSession();
}

void PlayerState::clearSession() {
  sessionOwner.clear();
  sessionSince = sessionUsed = {};
  mapping = {};
}

void PlayerState::reaper(std::stop_token stop) {
  std::stop_source either;
  const auto end = [&] { either.request_stop(); };
  const std::stop_callback onDestruction(stop, end), onEndOfRun(ctx.stop, end);
  const RunContext life{either.get_token()};
  while (life.sleepUntil(Clock::now() + timing.reaperTick)) reapExpiredPlayer();
}

/// A film that runs is in use, even while the phone that started it sleeps.
void PlayerState::notePlaybackProgress() {
  std::unique_lock lock(mu);
  const PlayerPtr current = player;
  lock.unlock();
  if (!current) return;
  const auto [position, error] = current->GetPosition(ctx);
  lock.lock();
  if (!error && std::exchange(positionAtLastTick, position) != position) playerLastUsed = timing.now();
}

void PlayerState::reapExpiredPlayer() {
  const std::lock_guard command(commandMu);
  notePlaybackProgress();
  std::unique_lock lock(mu);
  if (!player && sessionOwner.empty()) return;
  if (timing.now() - (player ? playerLastUsed : sessionUsed) <= playerMaxIdle) return;
  clearSession();
  transportState = kStopped;
  lock.unlock();
  StopPlayer();
}

std::unique_ptr<PlayerState> NewWithPlayerFactory(RunContext ctx, PlayerFactory factory, Timing timing) {
  return std::make_unique<PlayerState>(std::move(ctx), std::move(factory), std::move(timing));
}

std::unique_ptr<PlayerState> New(RunContext ctx) {
  return NewWithPlayerFactory(std::move(ctx), player::NewLibVLCPlayer);
}

} // namespace Renda::state
