#include "app/run.h"

#include "app/end_of_run.h"
#include "common/text.h"
#include "httpserver/routes.h"
#include "httpserver/server.h"
#include "log/log.h"
#include "player/libvlc_player.h"
#include "upnp/soap.h"
#include "window/stopping.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Renda {
namespace {

constexpr const char *kServerName = "Renda-DMR/1.1";
constexpr std::chrono::seconds kShutdownLimit{3};
constexpr double kPumpSeconds = 0.05;
/// How long players that libVLC keeps may cost what they cost while the user has nothing on the screen.
constexpr std::chrono::seconds kIdleWithPlayersLeft{30};

struct Site {
  std::string deviceUUID;
  std::string baseURL;
  Util::UniqueFd listener;
};

Result<std::string> advertisedIP(const config::Config &cfg, const serverDeps &deps) {
  if (cfg.AdvertiseIP.empty()) {
    const auto found = deps.resolveIP();
    if (found.error) log::Error("no IPv4: %v", found.error);
    return found;
  }
  if (const auto address = netutil::parseIPv4(cfg.AdvertiseIP)) return netutil::toText(*address);
  return Error("DMR_ADVERTISE_IP must be an IPv4 address: " + inQuotes(cfg.AdvertiseIP));
}

Result<Site> openSite(const config::Config &cfg, const serverDeps &deps) {
  const auto identity = deps.uuidLoader(cfg.UUIDPath);
  if (identity.error) return identity.error.wrapped("load device UUID");
  const auto ip = advertisedIP(cfg, deps);
  if (ip.error) return ip.error;
  auto listener = deps.listen(cfg.HTTPPort);
  if (listener.error) return listener.error.wrapped("listen");
  const int64_t port = cfg.HTTPPort ? cfg.HTTPPort : netutil::localPort(listener.value.get());
  return Site{identity.value, "http://" + ip.value + ":" + std::to_string(port), std::move(listener.value)};
}

} // namespace

Error runServerWithRuntime(const RunContext &ctx, const config::Config &cfg, const serverDeps &deps) {
  const EndOfRun endOfRun;
  auto [site, error] = openSite(cfg, deps);
  if (error) return error;

  std::stop_source cancel;
  const RunContext run{.stop = cancel.get_token(), .log_id = ctx.log_id};
  const auto st = state::New(run);
  httpserver::Mux mux = httpserver::NewMux();
  httpserver::RegisterHTTP(mux, site.baseURL, site.deviceUUID, *st, cfg);
  {
    httpserver::Server server(httpserver::LogMiddleware(std::move(mux)), {.bodyBytes = upnp::maxSOAPBodyBytes});
    const std::jthread announcer(deps.announce, run, site.baseURL, site.deviceUUID, kServerName);
    const std::jthread responder(deps.search, run, site.baseURL, site.deviceUUID, kServerName);
    log::Info("HTTP listening on %s", ":" + std::to_string(cfg.HTTPPort));
    error = server.Serve(std::move(site.listener)).wrapped("HTTP server");
    if (!error) endOfRun.wait(ctx);

    cancel.request_stop();
    const Error late = server.Shutdown({.deadline = Clock::now() + kShutdownLimit});
    if (!error) error = late.wrapped("shutting down HTTP server");
    log::Info("bye");
  }
  // No handler is left that could start another player.
  st->Stop();
  return error;
}

Error runServer(const RunContext &ctx, const config::Config &cfg) { return runServerWithRuntime(ctx, cfg, {}); }

Error runServerWithGUI(const RunContext &ctx, const config::Config &cfg, bool &startAgain) {
  if (const Error error = player::InitGUI(cfg.PluginPath, "LMR Renderer")) return error;
  Error result;
  std::atomic<bool> serverDone = false;
  std::stop_source ending;
  const std::stop_callback endsWithCaller(ctx.stop, [&] { ending.request_stop(); });
  RunContext run = ctx;
  run.stop = ending.get_token();
  std::thread networkSide([&] {
    result = runServer(run, cfg);
    serverDone = true;
  });
  // Some players that libVLC keeps spin on a processor each, as long as they are kept.
  constexpr Clock::time_point kBusy = Clock::time_point::max();
  Clock::time_point idleSince = kBusy;
  while (!serverDone) {
    player::PumpGUI(kPumpSeconds);
    const size_t kept = player::PlayersLeft();
    if (startAgain || !kept || player::HasPlayback()) {
      idleSince = kBusy;
      continue;
    }
    idleSince = std::min(idleSince, Clock::now());
    if (kept < kMostPlayersKept && Clock::now() - idleSince < kIdleWithPlayersLeft) continue;
    if (kept < kMostPlayersKept)
      log::CtxWarn(run,
                   "players that libVLC does not give back: %d, and nothing has played for %d s: the renderer "
                   "starts again",
                   static_cast<int>(kept), static_cast<int>(kIdleWithPlayersLeft.count()));
    else
      log::CtxWarn(run,
                   "players that libVLC does not give back: %d, and nothing more plays: the renderer starts "
                   "again",
                   static_cast<int>(kept));
    startAgain = true;
    ending.request_stop();
  }
  networkSide.join();
  player::ShutdownGUI();
  // A signal during the ending ends the program.
  startAgain = startAgain && !EndOfRun::signalled();
  return result;
}

void startAgainInPlace(char **argv) {
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv);
  // The log is closed by now.
  std::fprintf(stderr, "the renderer cannot start again: %s\n", std::strerror(errno));
}

} // namespace Renda
