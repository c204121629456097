#include "log/log.h"
#include "monitoring/metrics.h"
#include "player/playable.h"
#include "upnp/control.h"
#include "upnp/handlers.h"
#include "upnp/time_text.h"

namespace Renda::upnp {
namespace {

constexpr std::string_view kNotImplemented = "NOT_IMPLEMENTED";

void playerFailed(const Call &call) {
  monitoring::GetMetrics().RecordPlayerError();
  call.fail(kActionFailed);
}

/// Zero without a player, and while the player does not know.
std::string timeOf(const Call &call, const state::PlayerPtr &player, decltype(&player::Player::GetPosition) getter) {
  const Result<double> seconds = player ? (*player.*getter)(call.ctx) : Result(0.0);
  return durationToTime(seconds.error ? 0 : seconds.value);
}

void SetAVTransportURI(const Call &call) {
  const std::string uri = call.argument("CurrentURI");
  if (!player::playable(uri)) return call.fail(kInvalidArgs);
  const std::string meta = call.argument("CurrentURIMetaData");
  call.command([&] {
    const auto player = call.st.GetActivePlayer();
    if (const Error error = player ? player->StopPlayback(call.ctx) : Error()) {
      log::CtxWarn(call.ctx, "stop current playback before URI change: %v", error);
      if (call.st.StopPlayer()) return playerFailed(call);
    }
    call.st.SetURI(uri, meta);
    call.answer();
  });
}

bool startPlayback(const Call &call, const state::Media &media) {
  const auto player = call.st.EnsurePlayer();
  if (const Error error = player->Play(call.ctx, media.uri, call.st.GetVolume())) {
    log::CtxError(call.ctx, "player play error: %v", error);
    return false;
  }
  const std::string title = XMLText(media.meta, "title");
  if (const Error error = title.empty() ? Error() : player->SetTitle(call.ctx, title))
    log::CtxWarn(call.ctx, "set media title: %v", error);
  if (const Error error = call.st.GetMute() ? player->SetMute(call.ctx, true) : Error()) {
    log::CtxError(call.ctx, "apply initial mute: %v", error);
    call.st.StopPlayer();
    return false;
  }
  return true;
}

void Play(const Call &call) {
  call.command([&] {
    const state::Media media = call.st.GetURI();
    if (media.uri.empty()) {
      monitoring::GetMetrics().RecordUPnPError();
      return call.fail(kNoContentSelected);
    }
    call.st.SetTransportState(state::kTransitioning);
    const bool started = startPlayback(call, media);
    call.st.SetTransportState(started ? state::kPlaying : state::kStopped);
    started ? call.answer() : playerFailed(call);
  });
}

void Pause(const Call &call) {
  call.command([&] {
    const auto player = call.st.GetActivePlayer();
    if (!player) return call.fail(kTransitionNotAvailable);
    if (player->Pause(call.ctx)) return playerFailed(call);
    call.st.SetTransportState(state::kPaused);
    call.answer();
  });
}

void Stop(const Call &call) {
  call.command([&] {
    if (call.st.StopPlayer()) return playerFailed(call);
    call.st.SetTransportState(state::kStopped);
    call.st.ReleaseSession(call.controller);
    call.answer();
  });
}

void Seek(const Call &call) {
  const std::string unit = call.argument("Unit"), target = call.argument("Target");
  if (unit != "REL_TIME" && unit != "ABS_TIME") return call.fail(kSeekModeNotSupported);
  const Result<double> seconds = timeToSeconds(target);
  if (seconds.error) {
    log::CtxError(call.ctx, "parse seek target error: %v target=%s", seconds.error, target);
    return call.fail(kIllegalSeekTarget);
  }
  call.command([&] {
    const auto player = call.st.GetActivePlayer();
    if (!player) return call.fail(kTransitionNotAvailable);
    if (const Error error = player->Seek(call.ctx, seconds.value)) {
      log::CtxError(call.ctx, "player seek error: %v", error);
      return playerFailed(call);
    }
    call.answer();
  });
}

void GetTransportInfo(const Call &call) {
  call.answer(elements({{"CurrentTransportState", call.st.GetTransportState()},
                        {"CurrentTransportStatus", "OK"},
                        {"CurrentSpeed", "1"}}));
}

void GetPositionInfo(const Call &call) {
  const auto player = call.st.GetActivePlayer();
  const std::string duration = timeOf(call, player, &player::Player::GetDuration);
  const std::string position = timeOf(call, player, &player::Player::GetPosition);
  const std::string inner = elements({{"Track", "0"},
                                      {"TrackDuration", duration},
                                      {"TrackMetaData", ""},
                                      {"TrackURI", call.st.GetURI().uri},
                                      {"RelTime", position},
                                      {"AbsTime", position},
                                      {"RelCount", "0"},
                                      {"AbsCount", "0"}},
                                     "\n");
  log::CtxDebug(call.ctx, "GetPositionInfo response duration: %s position: %s", duration, position);
  log::CtxDebug(call.ctx, "GetPositionInfo full response: %s", inner);
  call.answer(inner);
}

void GetMediaInfo(const Call &call) {
  const state::Media media = call.st.GetURI();
  const std::string duration = timeOf(call, call.st.GetActivePlayer(), &player::Player::GetDuration);
  call.answer(elements({{"NrTracks", "1"},
                        {"MediaDuration", duration},
                        {"CurrentURI", media.uri},
                        {"CurrentURIMetaData", media.meta},
                        {"NextURI", ""},
                        {"NextURIMetaData", ""},
                        {"PlayMedium", "NETWORK"},
                        {"RecordMedium", kNotImplemented},
                        {"WriteStatus", kNotImplemented}},
                       "\n"));
}

void GetTransportSettings(const Call &call) {
  call.answer(elements({{"PlayMode", "NORMAL"}, {"RecQualityMode", kNotImplemented}}));
}

void GetDeviceCapabilities(const Call &call) {
  call.answer(
      elements({{"PlayMedia", "NETWORK"}, {"RecMedia", kNotImplemented}, {"RecQualityModes", kNotImplemented}}));
}

constexpr ControlAction kActions[] = {
    {"SetAVTransportURI", SetAVTransportURI},
    {"Play", Play},
    {"Pause", Pause},
    {"Stop", Stop},
    {"Seek", Seek},
    {"GetTransportInfo", GetTransportInfo},
    {"GetPositionInfo", GetPositionInfo},
    {"GetMediaInfo", GetMediaInfo},
    {"GetTransportSettings", GetTransportSettings},
    {"GetDeviceCapabilities", GetDeviceCapabilities},
};

} // namespace

httpserver::Handler AVTransportHandler(state::PlayerState &st, const config::Config &cfg) {
  return controlHandler({.service = kAVTransport, .actions = kActions, .countsActions = true}, st, cfg);
}

} // namespace Renda::upnp
