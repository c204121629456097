// What the three control services share: from a request to one of a table's actions, and the session check.
#pragma once

#include "config/config.h"
#include "state/player_state.h"
#include "upnp/services.h"
#include "upnp/soap.h"
#include "upnp/xml.h"

#include <span>

namespace Renda::upnp {

/// The peer's host address: all connections from one host are one controller.
std::string ControllerID(const Request &r);

/// Gives the controller the session, stopping the player of an owner that it displaces. False after writing a fault.
/// Call it inside `PlayerState::Serialize`.
bool requireSession(Response &w, state::PlayerState &st, const config::Config &cfg, const std::string &controller);

using OutArguments = std::initializer_list<std::pair<std::string_view, std::string_view>>;

/// An element for each argument, with `separator` between them.
std::string elements(OutArguments arguments, std::string_view separator = "");

/// One request for an action, which ends it with either `answer` or `fail`.
struct Call {
  Response &w;
  const Request &r;
  state::PlayerState &st;
  const RunContext &ctx;
  const config::Config &cfg;
  const Service &service;
  std::string_view action;
  std::string_view body;
  std::string controller;

  /// Empty when absent.
  std::string argument(std::string_view name) const { return XMLText(body, name); }
  void answer(std::string_view inner = "") const;
  void fail(const Fault &fault) const { WriteSOAPError(w, fault); }
  /// Runs `change` under the command lock, if the controller gets the session.
  void command(const std::function<void()> &change) const;
};

struct ControlAction {
  std::string_view name;
  void (*run)(const Call &);
};

struct ControlService {
  Service service;
  std::span<const ControlAction> actions;
  /// Begins the Debug lines that show a request.
  const char *logName = "get";
  bool countsActions = false;
};

httpserver::Handler controlHandler(const ControlService &control, state::PlayerState &st, const config::Config &cfg);

} // namespace Renda::upnp
