/*
 * Declares the options of the HTTP front and answers the requests it handles itself. respondHTTP
 * resets what belongs to a single request and then picks a handler by path, where the first match
 * wins. Scripts, styles, policies and other fixed files leave through sendFile, while the stream
 * page sets its own headers. onFail takes over when a stream cannot be opened: it picks by file
 * suffix too, so that pages and scripts still get something they can use. Both ways share the
 * error objects and the fallback state kept by the stream information code.
 */
#include "output/output_http_internal.h"

#include "base/environment.h"
#include "base/log.h"
#include "base/strings.h"
#include "connector/peer_share.h"
#include "connector/stream_config.h"
#include "connectors.h"
#include "ipc/page_names.h"
#include "output/escaping.h"
#include "output/player/assets.h"
#include "output/source_list.h"
#include "output/stream_page.h"
#include "output/vesk_out.h"

namespace Vesk {

namespace {

// init merges this into capa. The "allowed" list of the wrappers has a second use:
// sendPlayerScript takes it, in this order, when no players are configured.
constexpr const char *kCapabilities = R"json({
  "name": "HTTP",
  "friendly": "HTTP",
  "desc": "HTTP connection handler, provides all enabled HTTP-based outputs",
  "provides": "HTTP",
  "protocol": "http://",
  "url_rel": "/$.html",
  "codecs": [null],
  "url_match": ["/crossdomain.xml", "/clientaccesspolicy.xml", "/$.html", "/favicon.ico", "/$.smil", "/info_$.js",
                "/json_$.js", "/player.js", "/videojs.js", "/dashjs.js", "/webcodecsworker.js", "/flv.js", "/hlsjs.js",
                "/libde265.js", "/skins/default.css", "/skins/dev.css", "/skins/videojs.css", "/embed_$.js",
                "/flashplayer.swf", "/oldflashplayer.swf"],
  "url_prefix": "/.well-known/",
  "optional": {
    "wrappers": {"name": "Active players", "help": "Which players are attempted and in what order.", "default": "",
                 "allowed": ["mews", "webrtc", "rawws", "html5", "wheprtc", "hlsjs", "videojs", "dashjs", "rawwscanvas",
                             "flv", "flash_strobe"],
                 "type": "inputlist", "input": {"type": "select"}, "option": "--wrappers", "short": "w"},
    "certbot": {"name": "Certbot validation token", "default": "", "type": "str", "option": "--certbot", "short": "C",
                "help": "Automatically set by the VeskUtilCertbot authentication hook for certbot. Not intended to be set manually."}}})json";

/// These have no letter in the capabilities, so they are declared by hand.
constexpr const char *kLateOptional = R"json({
  "nostreamtext": {"name": "Stream unavailable text", "help": "Text or HTML to display when streams are unavailable.",
                   "default": "", "type": "str", "option": "--nostreamtext"},
  "pubaddr": {"name": "Public address", "help": "Full public address this output is available as, if being proxied",
              "default": "", "type": "inputlist", "option": "--public-address"}})json";

constexpr const char *kCrossDomainPolicy =
    R"(<?xml version="1.0"?><!DOCTYPE cross-domain-policy SYSTEM "http://www.adobe.com/xml/dtds/cross-domain-policy.dtd">)"
    R"(<cross-domain-policy><allow-access-from domain="*" /><site-control permitted-cross-domain-policies="all"/>)"
    R"(</cross-domain-policy>)";

// The same permission in another plugin's format: any domain, method and header, for each path
// below the root.
constexpr const char *kClientAccessPolicy =
    R"(<?xml version="1.0" encoding="utf-8"?><access-policy><cross-domain-access><policy>)"
    R"(<allow-from http-methods="*" http-request-headers="*"><domain uri="*"/></allow-from><grant-to>)"
    R"(<resource path="/" include-subpaths="true"/></grant-to></policy></cross-domain-access></access-policy>)";

// The path that ACME fixes for its HTTP challenge; what follows it is the token.
constexpr std::string_view kChallengePrefix = "/.well-known/acme-challenge/";

/// Where a configured RTMP connector is reached, from its port on: ":" alone when there is none.
std::string rtmpPortAndPath() {
  const ServerConfiguration server;
  std::string result = ":";
  for (const JSON::Value &protocol : server.protocols.elements()) {
    if (protocol["connector"].asStringRef() != "RTMP") continue;
    const std::string &path = server.connectors["RTMP"]["url_rel"].asStringRef();
    // A later RTMP entry replaces an earlier one, so the last one configured counts. The path is
    // cut before the stream's placeholder: port 1935 with "/play/$" gives ":1935/play/". Without a
    // placeholder the whole path is kept.
    result = ":" + server.portOf(protocol) + path.substr(0, path.find('$'));
  }
  return result;
}

} // namespace

// Ports are held as text in the configuration, so they are compared as numbers. The first
// connector that matches decides.
std::string getProtocolForPort(uint16_t port) {
  const ServerConfiguration server;
  for (const JSON::Value &protocol : server.protocols.elements())
    if (Util::leadingInteger(server.portOf(protocol)) == port) return server.schemeOf(protocol);
  return "";
}

void OutHTTP::init(Util::Config *config, JSON::Value &capa) {
  static const JSON::Value &capabilities = constantJson(kCapabilities), &lateOptional = constantJson(kLateOptional);
  HTTPOutput::init(config, capa);
  capa.removeMember("deps");
  capa.extend(capabilities);
  // The choices offered are the allowed players with a blank "(none)" in front. They are derived
  // here, so a player added to "allowed" shows up in both.
  JSON::Value &wrappers = capa["optional"]["wrappers"];
  wrappers["input"]["select"] = wrappers["allowed"];
  wrappers["input"]["select"].prepend(JSON::fromString(R"json(["", "(none)"])json"));
  config->addConnectorOptions(8080, capa);
  config->addOption("nostreamtext", R"({"arg": "string", "default": "", "short": "t", "long": "nostreamtext",
                                        "help": "Text or HTML to display when streams are unavailable."})");
  config->addOption("pubaddr", R"({"arg": "string", "default": "", "short": "A", "long": "public-address",
                                   "help": "Full public address this output is available as."})");
  JSON::Value peerLimit = JSON::fromString(R"({"arg": "integer", "long": "peer-limit",
      "help": "The most connections that one address other than loopback may hold at once (0: no limit)."})");
  // Taken from the constant and not written into the JSON text, so the declared default follows
  // when the constant changes.
  peerLimit["default"] = static_cast<uint64_t>(Util::kDefaultPeerLimit);
  config->addOption("peerlimit", std::move(peerLimit));
  JSON::Value sendStall = JSON::fromString(R"({"arg": "integer", "long": "send-stall",
      "help": "How long, in ms, a viewer may leave no room in the send buffer before it is let go."})");
  sendStall["default"] = Socket::Connection::kSendStallMs;
  config->addOption("sendstall", std::move(sendStall));
  // Merged only after addConnectorOptions has read capa, so that these two are not declared a
  // second time beside the definitions above.
  capa["optional"].extend(lateOptional);
}

void OutHTTP::prepareListener(const Util::Config &config) {
  if (const std::string text = config.getString("nostreamtext"); !text.empty())
    Util::setEnv("VESK_HTTP_nostreamtext", text);
  // The option can hold several addresses, so the whole list is passed on as JSON and not just one
  // value.
  if (!config.getString("pubaddr").empty())
    Util::setEnv("VESK_HTTP_pubaddr", config.getOption("pubaddr", true).toString());
}

void OutHTTP::respondHTTP(const HTTP::Parser &request, bool headersOnly) {
  // Set anew for each request, because getStatusJSON may have cleared it for an earlier one. Being
  // equal to streamName is what allows a fallback to be sought.
  origStreamName = streamName;
  // Being non-empty is what counts, so inclzero=0 switches it on as well.
  includeZeroMatches = !request.GetVar("inclzero").empty();
  // A request without the header keeps the base that an earlier one on this connection named.
  if (const std::string &base = request.GetHeader("X-Vek-Path"); !base.empty()) proxyBase = base;

  const std::string path = request.getUrl();
  const bool isScript = path.ends_with(".js");
  // Tested before the suffixes, so that a token ending in ".js" or ".html" is still looked up as a
  // token.
  if (path.starts_with(kChallengePrefix)) return sendChallenge(path.substr(kChallengePrefix.size()));
  if (path == "/crossdomain.xml") return sendFile("text/xml", kCrossDomainPolicy);
  if (path == "/clientaccesspolicy.xml") return sendFile("text/xml", kClientAccessPolicy);
  if (path.ends_with(".ico")) return sendIcon();
  if (path.ends_with(".html")) return HTMLResponse(request);
  if (path.ends_with(".smil")) return sendSmil(request);
  if (isScript && (path.starts_with("/info_") || path.starts_with("/json_")))
    return sendStreamInfo(request, headersOnly);
  if (isScript && path.starts_with("/embed_")) return sendPlayerScript(request, true);
  if (path == "/player.js") return sendPlayerScript(request, false);
  if (path.ends_with(".swf")) return sendAsset(path, "application/x-shockwave-flash");
  // Whatever is left is looked up as a player file, as a script or else a stylesheet. It comes
  // last because the generated scripts above end in ".js" too.
  sendAsset(path, isScript ? "application/javascript" : "text/css");
}

// The headers have to be on the parser before answer is called. The CORS headers let pages from
// other sites load these files.
void OutHTTP::sendFile(const char *type, std::string_view contents) {
  setServerHeader();
  parser.setCORSHeaders();
  parser.SetHeader("Content-Type", type);
  answer("200", "OK", std::string(contents));
}

void OutHTTP::sendAsset(const std::string &path, const char *type) {
  if (const auto asset = playerAsset(path)) return sendFile(type, *asset);
  resetAnswer();
  if (path.starts_with("/skins/")) return answer("404", "Unknown stylesheet", "Unknown stylesheet: " + path);
  answer("404", "Not found");
}

void OutHTTP::sendChallenge(const std::string &token) {
  // Entries have the form "token:validation", so "abc:xyz" answers the token "abc" with "xyz". The
  // colon is part of the comparison, which keeps "ab" from matching that entry.
  for (const JSON::Value &entry : config.getOption("certbot", true).elements())
    if (entry.asStringRef().starts_with(token + ":"))
      return sendFile("text/plain", entry.asStringRef().substr(token.size() + 1));
  parser.setCORSHeaders();
  // The body repeats the token from the URL, so it goes out as plain text and not as markup.
  parser.SetHeader("Content-Type", "text/plain");
  answer("404", "Not found", "No matching validation found for token '" + token + "'");
}

// Lists the video tracks as alternatives with their size and bitrate, for the player to choose
// from. Each source carries its track number, so the choice comes back as a request for that
// track.
void OutHTTP::sendSmil(const HTTP::Parser &request) {
  HTTPOutput::respondHTTP(request, false);
  initialize();
  if (!initialised) return;
  const std::string base = HTTP::URL(request.GetHeader("Host")).getBracketedHost() + rtmpPortAndPath();
  // The base comes from the request's Host header and goes into a quoted attribute, hence the
  // escaping.
  std::string text = "<smil>\n  <head>\n    <meta base='rtmp://" + escapedForMarkup(base) +
                     "' />\n  </head>\n  <body>\n    <switch>\n";
  for (const size_t track : meta.getValidTracks())
    if (meta.getType(track) == "video")
      text += Util::formatString(
          "      <video src='%s?track=%zu' height='%u' system-bitrate='%" PRIu64 "' width='%u' />\n",
          escapedForMarkup(streamName).c_str(), track, meta.getHeight(track), meta.getBps(track), meta.getWidth(track));
  sendFile("application/smil", text + "    </switch>\n  </body>\n</smil>");
}

// The address a proxy named comes first, then the configured one, then the Host header of the
// request.
std::string OutHTTP::publicBaseUrl(const HTTP::Parser &request) const {
  if (!proxyBase.empty()) return HTTP::URL(proxyBase).getUrl();
  HTTP::URL url(request.GetHeader("Host"));
  if (const std::string configured = config.getString("pubaddr"); !configured.empty()) {
    const HTTP::URL asked = std::exchange(url, HTTP::URL(configured));
    // A configured address without a host, giving for example just scheme and port, borrows the
    // host the client used. The IPv6 flag moves with it, since it belongs to that host.
    if (url.host.empty()) std::tie(url.host, url.ipv6) = std::tie(asked.host, asked.ipv6);
  } else if (url.protocol.empty()) {
    // A Host header normally carries no scheme, so it is looked up from the connector on that
    // port. It stays empty if none is found.
    url.protocol = getProtocolForPort(url.getPort());
  }
  return url.getUrl();
}

void OutHTTP::sendPlayerScript(const HTTP::Parser &request, bool isEmbed) {
  // An embed script is about one stream and so takes the base class's handling first; the plain
  // player script needs no stream.
  if (isEmbed) HTTPOutput::respondHTTP(request, false);
  // The parts build on each other: the public address, the player's core, the modules, and at the
  // end the call that starts the embedded stream.
  std::string script = hostPreamble(publicBaseUrl(request));
  script += playerAsset("core").value_or("");
  const JSON::Value &wrappers = config.getString("wrappers").empty() ? capa["optional"]["wrappers"]["allowed"]
                                                                     : config.getOption("wrappers", true);
  // Modules are added in the configured order. The blank "(none)" entry adds nothing and, being
  // empty, causes no warning.
  for (const JSON::Value &name : wrappers.elements()) {
    if (const auto module = playerAsset("module/" + name.asStringRef()))
      script += *module;
    else if (name)
      VESK_LOG(Warn, "Unknown player type: %s", name.c_str());
  }
  if (isEmbed) script += embedStarter(streamName);
  sendFile("application/javascript; charset=utf-8", script);
}

void OutHTTP::HTMLResponse(const HTTP::Parser &request) {
  // Built first, because Clean empties the parser for the answer and the page still needs the
  // request's values.
  std::string page = streamPage(streamName, publicBaseUrl(request), request);
  parser.Clean();
  parser.SetHeader("Content-Type", "text/html");
  // Tells Internet Explorer to use its newest engine and not a compatibility mode.
  parser.SetHeader("X-UA-Compatible", "IE=edge");
  answer("200", "OK", std::move(page));
}

void OutHTTP::onFail(const std::string &message, bool critical) {
  if (statusSocket) {
    failMessage = message;
    return;
  }
  // Once an answer has gone out, the path is left empty, so no suffix matches and the base class
  // deals with the failure.
  const std::string path = responded ? "" : parser.getUrl();
  // The page is sent even though the stream failed. HTMLResponse gets a copy, as it clears the
  // parser itself while answering.
  if (path.ends_with(".html")) return HTMLResponse(HTTP::Parser(parser));
  if (!path.ends_with(".ico") && !path.ends_with(".js")) return HTTPOutput::onFail(message, critical);
  // Read, like the path, before resetAnswer prepares the parser for a new answer.
  const bool headersOnly = parser.method == "HEAD" || parser.method == "OPTIONS";
  resetAnswer();
  if (path.ends_with(".ico")) return sendIcon();
  const JSON::Value error = errorObject(message);
  // The status stays 200 because browsers do not run a script that arrives with an error status,
  // and the page would never see the message. Paths starting with "/json" get the bare object,
  // other scripts the assignment.
  answer("200", headersOnly ? "OK" : "Stream not found",
         path.starts_with("/json") ? error.toString() : infoAssignment(error));
}

// Uses the same init as the connector, so an option added there appears in this description too.
JSON::Value httpCapabilities() { return capabilitiesOf(OutHTTP::init); }

} // namespace Vesk

int vesk_output_http_main(int argc, char **argv) { return Vesk::OutputMain<Vesk::OutHTTP>::run(argc, argv); }
