// The order in which the renderer starts and stops.
#pragma once

#include "config/config.h"
#include "netutil/address.h"
#include "netutil/socket.h"
#include "ssdp/ssdp.h"
#include "uuid/uuid.h"

namespace Renda {

/// How the network side reaches the outside.
struct serverDeps {
  using Discovery = std::function<void(const RunContext &, const std::string &baseURL, const std::string &deviceUUID,
                                       const std::string &serverName)>;

  std::function<Result<std::string>(const std::string &path)> uuidLoader = uuid::LoadOrCreate;
  std::function<Result<std::string>()> resolveIP = netutil::FirstUsableIPv4;
  std::function<Result<Util::UniqueFd>(uint16_t port)> listen = netutil::listenTCP;
  Discovery announce = ssdp::Announce;
  Discovery search = ssdp::SearchResponder;
};

/// The whole network side, until SIGINT, SIGTERM, the end of `ctx` or a failure. None of its threads outlives it.
Error runServerWithRuntime(const RunContext &ctx, const config::Config &cfg, const serverDeps &deps);
Error runServer(const RunContext &ctx, const config::Config &cfg);
/// For the main thread: serves the window while the network side runs on another thread. Once libVLC keeps so many
/// players that nothing more plays, or keeps one while nothing has played for half a minute, it ends the run as a
/// signal would, and sets `startAgain`.
Error runServerWithGUI(const RunContext &ctx, const config::Config &cfg, bool &startAgain);
/// Replaces the process by a new run of the same program, with the same arguments and environment, and so the same
/// identity, port and window; the threads that libVLC keeps end with the old one. Returns only when that fails.
void startAgainInPlace(char **argv);

} // namespace Renda
