#include "connector_main.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/threads.h"
#include "connector/handover.h"

#include <iostream>
#include <map>
#include <mutex>

namespace Vesk {

namespace {

struct Declared {
  Util::Config config;
  JSON::Value capa;
};

/// What `init` declares depends on nothing but the connector and its name, and a hand-over declares it again for every
/// new connection: it is built once and copied from then on.
const Declared &declaredBy(ConnectorInit init, const std::string &argv0) {
  // Never destroyed, because connection threads may outlive `main`.
  struct Known {
    std::mutex lock;
    std::map<std::pair<ConnectorInit, std::string>, Declared> declarations;
  };
  Known &known = Util::immortal<Known>();
  const std::scoped_lock guard(known.lock);
  auto place = known.declarations.find({init, argv0});
  if (place == known.declarations.end()) {
    Declared fresh{Util::Config(argv0), JSON::Value()};
    init(&fresh.config, fresh.capa);
    place = known.declarations.emplace(std::pair(init, argv0), std::move(fresh)).first;
  }
  return place->second;
}

int runMain(int argc, char **argv, ConnectorInit init, const ConnectorBody &body, const Util::Config *inherited) try {
  const Declared &declared = declaredBy(init, argc > 0 ? argv[0] : "");
  Util::Config config = declared.config;
  JSON::Value capa = declared.capa;
  if (inherited) config = *inherited;
  if (!config.parseArgs(argc, argv)) {
    Util::logExitReason("INTERNAL_ERROR", "invalid arguments");
    return 1;
  }
  if (config.getBool("json")) {
    capa["version"] = Util::kVersion;
    std::cout << capa.toString() << std::endl;
    return -1;
  }
  return config.activate() ? body(config, capa) : 1;
} catch (const std::exception &error) {
  Util::logExitReason("INTERNAL_ERROR", "%s", error.what());
  return 1;
}

} // namespace

int connectorMain(int argc, char **argv, ConnectorInit init, const ConnectorBody &body, const Util::Config *inherited) {
  // The host runs a main of its own rather than the one that a client was handed over to, which ends that run: neither
  // its stop nor its hand-over is this main's.
  // Its client is closed at once: nobody is left to answer it, and no later main on this thread may take it.
  if (Util::hasPendingReentry()) {
    Util::setPendingReentry(nullptr, {});
    Util::takeThreadConn().close();
    Util::endRun();
  }
  const int result = runMain(argc, argv, init, body, inherited);
  // A host may run another main on this thread later, which no stop of this run must reach, nor a client that was
  // handed to this main and that it did not take. The main that takes a client over is still this run, though.
  if (!Util::hasPendingReentry()) {
    Util::takeThreadConn().close();
    Util::endRun();
  }
  return result;
}

JSON::Value capabilitiesOf(ConnectorInit init) {
  Util::Config config;
  JSON::Value capa;
  init(&config, capa);
  return capa;
}

} // namespace Vesk
