/*
 * Builds the list of URLs at which a player can fetch one stream. The configuration is read from
 * two shared memory pages, and each listening connector in it is turned into one or more base
 * addresses. Each address is then combined with the delivery methods of the listener and of the
 * connectors that depend on it. Every resulting entry carries its raw scores, and the ranking runs
 * last because it compares all entries with each other.
 */
#include "output/source_list.h"

#include "base/encode.h"
#include "connector/stream_config.h"
#include "ipc/page_names.h"
#include "output/source_scores.h"
#include "stream/track_selection.h"

namespace Vesk {

namespace {

JSON::Value listOf(const std::set<size_t> &tracks) {
  JSON::Value list;
  list.makeArray().assign(tracks.begin(), tracks.end());
  return list;
}

/// A pattern such as "/hls/$/index.m3u8" as a relative URL; nothing without a "$".
std::optional<std::string> relativeUrl(const std::string &pattern, const std::string &stream) {
  const size_t mark = pattern.find('$');
  if (mark == std::string::npos) return std::nullopt;
  // "/hls/$/index.m3u8" and the stream "demo" give "hls/demo/index.m3u8". The leading slash is
  // dropped because base paths end in one. A "$" in first place has nothing before it, and `mark -
  // 1` would wrap there.
  return (mark ? pattern.substr(1, mark - 1) : "") + Encodings::URL::encode(stream) + pattern.substr(mark + 1);
}

/// The base URLs under which a listening connector is known to viewers.
std::vector<HTTP::URL> addressesOf(const ServerConfiguration &server, const JSON::Value &protocol,
                                   const SourceQuery &query) {
  const JSON::Value given = query.proxyBase.empty() ? protocol["pubaddr"] : JSON::Value(query.proxyBase);
  std::vector<HTTP::URL> addresses;
  // A list gives one address for each element. A single value, even an unset one, still gives one
  // address, which is filled in below from the listener and the request.
  for (const JSON::Value &text : given.size() ? given.elements() : JSON::Value::Elements{given}) {
    HTTP::URL &url = addresses.emplace_back(text.asString());
    // Only an empty address takes the listener's port; one that was given keeps what it says, even
    // if it names no port.
    if (text.asString().empty()) url.port = server.portOf(protocol);
    if (url.protocol.empty()) url.protocol = server.schemeOf(protocol);
    if (url.host.empty()) {
      url.host = query.host;
      url.ipv6 = url.host.find(':') != std::string::npos;
    }
    if (!url.path.empty() && !url.path.ends_with('/')) url.path += '/';
  }
  return addresses;
}

void addSources(std::vector<JSON::Value> &sources, const JSON::Value &connector, const JSON::Value &settings,
                HTTP::URL base, const SourceQuery &query) {
  const bool isLive = query.meta.getLive();
  if (isLive && !Util::checkException(connector["exceptions"]["live"], query.userAgent)) return;
  std::set<size_t> selected, supported;
  // A connector without codecs or methods skips the track selection, so its empty sets do not rule
  // it out. With both, it is left out when no track is selected or supported.
  if (connector["codecs"].size() && connector["methods"].size()) {
    const Util::Client client = Util::Client::ofRequest(query.userAgent);
    selected = Util::wouldSelect(query.meta, query.targetOptions, connector, client);
    supported = Util::getSupportedTracks(query.meta, connector, "", client);
    if (selected.empty() && supported.empty()) return;
  }

  // A method's own path and scheme hold for the methods after it as well.
  std::string relative = relativeUrl(connector["url_rel"].asStringRef(), query.stream).value_or("");
  for (const JSON::Value &method : connector["methods"].elements()) {
    relative = relativeUrl(method["url_rel"].asStringRef(), query.stream).value_or(relative);
    // This comes after the path is taken but before the handler, so a skipped method still passes
    // on its path, though not its scheme.
    if (isLive && method.isMember("nolive")) continue;
    // The secure form is carried over: on an "https" base the handler "ws" gives "wss", and a
    // later "http" gives "https" again. This changes `base`, which is therefore taken by value.
    if (method.isMember("handler"))
      base.protocol = method["handler"].asString() + (base.protocol == "https" || base.protocol == "wss" ? "s" : "");
    JSON::Value &source = sources.emplace_back();
    for (const char *member : {"type", "hrn", "player_url"})
      if (method.isMember(member)) source[member] = method[member];
    if (settings.isMember("iceservers")) source["RTCIceServers"] = settings["iceservers"];
    source["relurl"] = relative;
    source["url"] = base.link(relative).getUrl();
    source["simul_tracks"] = selected.size();
    source["sup_trk"] = listOf(supported);
    source["def_trk"] = listOf(selected);
    source["score"] = rawScores(method, settings, query.meta, selected);
  }
}

} // namespace

ServerConfiguration::ServerConfiguration()
    : connectors(Util::KXSCShmReader(IPC::PageName::capabilities).getMember("connectors").asJSON()),
      protocols(Util::KXSCShmReader(IPC::PageName::protocols).getScan().asJSON()) {}

std::string ServerConfiguration::portOf(const JSON::Value &protocol) const {
  return (protocol["port"] ? protocol["port"] : connectorOf(protocol)["optional"]["port"]["default"]).asString();
}

std::string ServerConfiguration::schemeOf(const JSON::Value &protocol) const {
  const std::string &text = connectorOf(protocol)["protocol"].asStringRef();
  return text.substr(0, text.find(':'));
}

std::vector<JSON::Value> rankedSources(const ServerConfiguration &server, const SourceQuery &query) {
  std::vector<JSON::Value> sources;
  for (const JSON::Value &protocol : server.protocols.elements()) {
    const JSON::Value &listener = server.connectorOf(protocol);
    // Connectors without a port option do not listen by themselves. They are picked up in the
    // inner loop instead, if they depend on a listener that gets past this line.
    if (!listener["optional"].isMember("port") || listener.isMember("provides_dependency")) continue;
    const std::vector<HTTP::URL> addresses = addressesOf(server, protocol, query);
    for (const HTTP::URL &address : addresses) addSources(sources, listener, protocol, address, query);
    if (!listener.isMember("provides")) continue;

    // A connector that depends on the listener is reached through its port.
    for (const JSON::Value &dependant : server.protocols.elements()) {
      const JSON::Value &connector = server.connectorOf(dependant);
      if (connector["deps"].asString() != listener["provides"].asString()) continue;
      // Joined in a copy, so that the dependant's scores and ICE servers can draw on the settings
      // of both entries.
      const JSON::Value settings = JSON::Value(protocol).extend(dependant);
      for (const HTTP::URL &address : addresses) addSources(sources, connector, settings, address, query);
    }
  }
  rank(sources);
  return sources;
}

} // namespace Vesk
