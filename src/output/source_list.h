// Every way in which a stream can be fetched from this server, scored and ranked for a player to try in order.
#pragma once

#include "net/url.h"
#include "stream/kxsc_meta.h"

#include <vector>

namespace Vesk {

/// What the capabilities page and the protocols page hold; each is unset when its page is missing.
struct ServerConfiguration {
  ServerConfiguration();

  const JSON::Value &connectorOf(const JSON::Value &protocol) const {
    return connectors[protocol["connector"].asStringRef()];
  }
  /// The port that an entry of `protocols` names, or else its connector's default.
  std::string portOf(const JSON::Value &protocol) const;
  std::string schemeOf(const JSON::Value &protocol) const;

  /// Capabilities by connector name.
  const JSON::Value connectors;
  /// The settings of each connector that is switched on.
  const JSON::Value protocols;
};

struct SourceQuery {
  const KXSC::Meta &meta;
  const std::string &stream;
  /// The name by which the viewer knows this machine, and the base URL that a proxy gave, if any.
  const std::string &host, &proxyBase;
  const std::string &userAgent;
  const std::map<std::string, std::string> &targetOptions;
};

/// One entry for each delivery method at each address; the best first.
std::vector<JSON::Value> rankedSources(const ServerConfiguration &server, const SourceQuery &query);

} // namespace Vesk
