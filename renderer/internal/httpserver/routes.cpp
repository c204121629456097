#include "httpserver/routes.h"

#include "common/text.h"
#include "log/log.h"
#include "monitoring/metrics.h"
#include "upnp/description.h"
#include "upnp/handlers.h"
#include "upnp/services.h"

namespace Renda::httpserver {
namespace {

using Render = std::function<std::string()>;

Handler page(const char *contentType, Render render) {
  return [=](Response &w, const Request &r) {
    const bool reading = r.method == "GET" || r.method == "HEAD";
    w = reading ? Response{200, {{"Content-Type", contentType}}, render()} : methodNotAllowed("GET, HEAD");
  };
}

Handler staticXML(Render render) { return page("application/xml; charset=utf-8", std::move(render)); }

void registerService(Mux &mux, const upnp::Service &service, Render description, Handler control) {
  mux.Handle(service.scpdPath(), staticXML(std::move(description)));
  mux.Handle(service.controlPath(), std::move(control));
  mux.Handle(service.eventPath(), upnp::EventHandler);
}

} // namespace

void Mux::operator()(Response &w, const Request &r) const {
  if (const auto route = routes_.find(r.path); route != routes_.end()) return route->second(w, r);
  w = plainError(404, "404 page not found");
}

void RegisterHTTP(Mux &mux, const std::string &baseURL, const std::string &deviceUUID, state::PlayerState &st,
                  const config::Config &cfg) {
  mux.Handle(upnp::kDescriptionPath, staticXML([=] { return upnp::DeviceDescriptionXML(baseURL, deviceUUID); }));
  registerService(mux, upnp::kAVTransport, upnp::SCPDAVTransportXML, upnp::AVTransportHandler(st, cfg));
  registerService(mux, upnp::kRenderingControl, upnp::SCPDRenderingXML, upnp::RenderingControlHandler(st, cfg));
  registerService(mux, upnp::kConnectionManager, upnp::SCPDConnectionManagerXML, upnp::ConnectionManagerHandler(st));
  mux.Handle("/metrics",
             page("text/plain; version=0.0.4; charset=utf-8", [] { return monitoring::GetMetrics().RenderText(); }));
  mux.Handle("/", page("text/plain", [] { return "Renda DMR running\n"; }));
}

Handler LogMiddleware(Handler next) {
  return [next = std::move(next)](Response &w, const Request &r) {
    log::Debug("HTTP request method=%s path=%s remote_addr=%s user_agent=%s", r.method, r.path, r.remoteAddr,
               r.header("User-Agent"));
    const Clock::time_point start = Clock::now();
    next(w, r);
    const Clock::duration duration = Clock::now() - start;
    monitoring::GetMetrics().RecordHTTPRequest(r.method, duration);
    log::Debug("HTTP request completed method=%s path=%s duration=%s", r.method, r.path, durationText(duration));
  };
}

} // namespace Renda::httpserver
