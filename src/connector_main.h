// The start-up that every connector main has in common.
#pragma once

#include "connector/config.h"

namespace Vesk {

/// Declares a connector's options and describes it in its capabilities.
using ConnectorInit = void (*)(Util::Config *config, JSON::Value &capa);
using ConnectorBody = std::function<int(Util::Config &config, JSON::Value &capa)>;

/// Parses the arguments and runs `body`, whose result it returns. No exception leaves it. Once it has returned, a stop
/// aimed at this run reaches no later one, except the main that the run left pending to take its client over.
/// With `inherited`, options that the arguments do not give keep the values that they have there.
int connectorMain(int argc, char **argv, ConnectorInit init, const ConnectorBody &body,
                  const Util::Config *inherited = nullptr);

JSON::Value capabilitiesOf(ConnectorInit init);

/// For a static reference. The value is never destroyed, because connection threads may outlive `main`.
inline const JSON::Value &constantJson(const char *text) {
  return *std::make_unique<JSON::Value>(JSON::parse, text).release();
}

} // namespace Vesk
