// The handlers of the services' control and event URLs. The state must outlive them.
#pragma once

#include "config/config.h"
#include "httpserver/message.h"
#include "player/system_volume.h"
#include "state/player_state.h"

namespace Renda::upnp {

httpserver::Handler AVTransportHandler(state::PlayerState &st, const config::Config &cfg);
httpserver::Handler RenderingControlHandler(state::PlayerState &st, const config::Config &cfg);
httpserver::Handler ConnectionManagerHandler(state::PlayerState &st);
/// Refuses subscriptions: the renderer sends no events.
void EventHandler(httpserver::Response &w, const httpserver::Request &r);

/// How much faster than it asks a controller moves the volume: 2.5 for one iOS app, otherwise 1.
double volumeScaleForUserAgent(std::string_view userAgent);

// Used with `LinkSystemOutputVolume`.
inline std::function<Error(int volume)> systemVolumeSink = player::SetSystemOutputVolume;
inline std::function<Error(bool mute)> systemMuteSink = player::SetSystemMute;

} // namespace Renda::upnp
