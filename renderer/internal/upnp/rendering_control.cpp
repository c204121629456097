/*
 * Answers the volume and mute actions. The getters reply from the player state without needing the
 * session, while the setters check their argument, then work inside `Call::command`. There the
 * active player comes first, then the linked system output, and the state is updated last. A
 * player error ends the action before the state changes, but a system output error is only logged.
 */
#include "base/strings.h"
#include "common/text.h"
#include "log/log.h"
#include "upnp/control.h"
#include "upnp/handlers.h"

#include <algorithm>

namespace Renda::upnp {
namespace {

void GetMute(const Call &call) { call.answer(element("CurrentMute", call.st.GetMute() ? "1" : "0")); }

void SetMute(const Call &call) {
  const std::string desired = Util::lowerCased(call.argument("DesiredMute"));
  const bool mute = desired == "1" || desired == "true";
  // Checked before `command`, so a malformed request neither takes the session nor stops another
  // controller's player.
  if (!mute && desired != "0" && desired != "false") return call.fail(kInvalidArgs);
  call.command([&] {
    // Without an active player the value still goes into the state, and the action succeeds.
    const auto player = call.st.GetActivePlayer();
    if (player && player->SetMute(call.ctx, mute)) return call.fail(kActionFailed);
    if (const Error error = call.cfg.LinkSystemOutputVolume ? systemMuteSink(mute) : Error())
      log::CtxWarn(call.ctx, "set system mute: %v", error);
    call.st.SetMute(mute);
    call.answer();
  });
}

void GetVolume(const Call &call) {
  const double scale = volumeScaleForUserAgent(call.r.header("User-Agent"));
  call.answer(element("CurrentVolume", std::to_string(call.st.GetReportedVolume(call.controller, scale))));
}

void SetVolume(const Call &call) {
  const auto desired = parseNumber<int64_t>(call.argument("DesiredVolume"));
  if (!desired) return call.fail(kInvalidArgs);
  // Clamped as 64 bits before it is narrowed: 4294967297 becomes 100, where a plain conversion to
  // `int` would give 1.
  const int requested = std::clamp<int64_t>(*desired, 0, 100);
  const std::string_view userAgent = call.r.header("User-Agent");
  const double scale = volumeScaleForUserAgent(userAgent);
  call.command([&] {
    const int applied = call.st.PreviewVolumeRequest(call.controller, requested, scale);
    const auto player = call.st.GetActivePlayer();
    if (const Error error = player ? player->SetVolume(call.ctx, applied) : Error()) {
      log::CtxError(call.ctx, "player set volume error: %v", error);
      return call.fail(kActionFailed);
    }
    if (const Error error = call.cfg.LinkSystemOutputVolume ? systemVolumeSink(applied) : Error())
      log::CtxWarn(call.ctx, "set system volume: %v", error);
    // Reached only once the player has accepted the volume, with the same arguments as the preview
    // above.
    call.st.CommitVolumeRequest(call.controller, requested, scale);
    if (scale > 1)
      log::CtxDebug(call.ctx, "mapped controller volume raw=%d applied=%d user_agent=%s", requested, applied,
                    userAgent);
    call.answer();
  });
}

constexpr ControlAction kActions[] = {
    {"SetVolume", SetVolume}, {"GetVolume", GetVolume}, {"SetMute", SetMute}, {"GetMute", GetMute}};

} // namespace

double volumeScaleForUserAgent(std::string_view userAgent) {
  const std::string agent = Util::lowerCased(userAgent);
  const auto has = [&](const char *product) { return agent.find(product) != std::string::npos; };
  // The first token has to begin the agent and the other two may stand anywhere after it; if one
  // is missing, the scale is 1.
  return agent.starts_with("aweme/") && has("cfnetwork/") && has("darwin/") ? 2.5 : 1.0;
}

httpserver::Handler RenderingControlHandler(state::PlayerState &st, const config::Config &cfg) {
  return controlHandler({.service = kRenderingControl, .actions = kActions}, st, cfg);
}

} // namespace Renda::upnp
