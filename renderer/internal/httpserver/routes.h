// Which path leads where.
#pragma once

#include "config/config.h"
#include "httpserver/message.h"
#include "state/player_state.h"

#include <map>

namespace Renda::httpserver {

/// Matches paths exactly, and answers 404 to the rest.
class Mux {
public:
  void Handle(std::string path, Handler handler) { routes_[std::move(path)] = std::move(handler); }
  void operator()(Response &w, const Request &r) const;

private:
  std::map<std::string, Handler> routes_;
};

inline Mux NewMux() { return {}; }

/// The descriptions, control and event URLs, metrics and liveness page. `st` must outlive the router.
void RegisterHTTP(Mux &mux, const std::string &baseURL, const std::string &deviceUUID, state::PlayerState &st,
                  const config::Config &cfg);

/// Logs each request at Debug level and counts it.
Handler LogMiddleware(Handler next);

} // namespace Renda::httpserver
