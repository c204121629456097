#include "connector_main.h"

#include "base/log.h"

#include <iostream>

namespace Vesk {

int connectorMain(int argc, char **argv, ConnectorInit init, const ConnectorBody &body,
                  const Util::Config *inherited) try {
  Util::Config config(argc > 0 ? argv[0] : "");
  JSON::Value capa;
  init(&config, capa);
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

JSON::Value capabilitiesOf(ConnectorInit init) {
  Util::Config config;
  JSON::Value capa;
  init(&config, capa);
  return capa;
}

} // namespace Vesk
