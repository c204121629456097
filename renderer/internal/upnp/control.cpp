/*
 * Carries a control request from HTTP to one row of a service's action table and back. The handler
 * reads the body, finds the action that the SOAPACTION header names, and runs it with a `Call`
 * that bundles request, response and the shared player state. An action that needs the session
 * goes through `Call::command`, which has `requireSession` check it first. A step that fails has
 * already filled the response, and a later write would replace that answer.
 */
#include "upnp/control.h"

#include "log/log.h"
#include "monitoring/metrics.h"
#include "netutil/address.h"
#include "upnp/handlers.h"
#include "upnp/xml.h"

#include <algorithm>

namespace Renda::upnp {

std::string ControllerID(const Request &r) { return netutil::hostOf(r.remoteAddr); }

bool requireSession(Response &w, state::PlayerState &st, const config::Config &cfg, const std::string &controller) {
  const auto [acquired, preempted] = st.AcquireSession(controller, cfg.AllowSessionPreempt);
  if (!acquired) {
    monitoring::GetMetrics().RecordUPnPError();
    WriteSOAPError(w, kSessionInUse);
    return false;
  }
  // Without a displaced owner the empty `Error` counts as no failure, and the player is left
  // alone.
  if (const Error error = preempted ? st.StopPlayer() : Error()) {
    log::CtxError(st.Context(), "stop preempted player: %v", error);
    monitoring::GetMetrics().RecordPlayerError();
    WriteSOAPError(w, kActionFailed);
    return false;
  }
  return true;
}

std::string elements(OutArguments arguments, std::string_view separator) {
  std::string xml;
  for (const auto &[name, text] : arguments) xml.append(xml.empty() ? "" : separator).append(element(name, text));
  return xml;
}

void Call::answer(std::string_view inner) const {
  WriteSOAPResponse(w, service.type(), std::string(action) + "Response", inner);
}

void Call::command(const std::function<void()> &change) const {
  // The session check and the change run in one serialized step, so no other serialized command
  // can come between them.
  st.Serialize([&] {
    if (requireSession(w, st, cfg, controller)) change();
  });
}

httpserver::Handler controlHandler(const ControlService &control, state::PlayerState &st, const config::Config &cfg) {
  // `control` is copied, but its `actions` span still points at the caller's rows, which have to
  // outlive the handler.
  return [control, &st, cfg](Response &w, const Request &r) {
    const auto body = ReadSOAPBody(w, r);
    if (!body) return;
    if (control.countsActions) monitoring::GetMetrics().RecordUPnPAction();
    const RunContext &ctx = st.Context();
    log::CtxDebug(ctx, "%s request header: %+v", control.logName, r.headersText());
    log::CtxDebug(ctx, "%s request body: %s", control.logName, log::Filtered{[&] { return redactedXML(*body); }});

    const std::string_view name = ParseSOAPAction(r.header("SOAPACTION"));
    const auto action = std::ranges::find(control.actions, name, &ControlAction::name);
    if (action == control.actions.end()) return WriteSOAPError(w, kInvalidAction);
    action->run({w, r, st, ctx, cfg, control.service, name, *body, ControllerID(r)});
  };
}

void EventHandler(Response &w, const Request &r) {
  log::Debug("Event request method=%s path=%s header=%v", r.method, r.path, r.headersText());
  const bool subscription = r.method == "SUBSCRIBE" || r.method == "UNSUBSCRIBE";
  w = subscription ? httpserver::plainError(501, "UPnP eventing is not implemented")
                   : httpserver::methodNotAllowed("SUBSCRIBE, UNSUBSCRIBE");
}

} // namespace Renda::upnp
