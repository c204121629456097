#include "output/output_http.h"

#include "base/encode.h"
#include "base/environment.h"
#include "base/log.h"
#include "base/util.h"
#include "connector/handover.h"
#include "connector/stream_start.h"
#include "connector/unpacked_page.h"
#include "net/url.h"
#include "output/escaping.h"

#include <algorithm>

namespace Vesk {

namespace {

constexpr uint64_t kInactiveSeconds = 60;

/// How long a client may take nothing of an answer before its connection waits on it as an idle one does. Readers that
/// stop and connect again within a second or two must count there, or they hold threads and the descriptor table
/// beyond the room's bound. A player that reads at its film's rate, or a viewer on a slow link, waits so for room in
/// the send buffer each time it takes some, and waits as one whose client takes its data at its own pace, which the
/// room ends only once nothing else of its address waits.
constexpr int64_t kTakesNothingMs = 100;
/// How long a client takes nothing of an answer before it counts as one that has stopped, which a full room ends as
/// soon as a stranger: room in the send buffer opens in large steps, and a viewer on a slow link takes something well
/// within this.
constexpr int64_t kStoppedMs = 2000;

constexpr const char *kUnsupportedPage =
    "<!DOCTYPE html><html><head><title>Unsupported Media Type</title></head><body><h1>Unsupported Media Type</h1>"
    "The server isn't quite sure what you wanted to receive from it.</body></html>";

/// How long, and how much, a connection that ends after an answer goes on reading what the client still sends: a
/// close on unread bytes resets the connection, and can take with it the answer that the client has yet to read.
/// Enough for a body that was sent without waiting for the answer, such as one that was refused; the amount keeps a
/// fast sender from holding the thread for all of that time. A client that has sent nothing more is not waited for.
constexpr int64_t kDrainMs = 2000;
constexpr size_t kDrainBytes = 8 << 20;

/// The options with which a connection is handed over.
constexpr struct {
  const char *key, *shortName, *longName, *help, *name, *capabilityHelp;
} kForwardOptions[] = {
    {"streamname", "s", "stream", "The name of the stream that this connector will transmit.", "Stream",
     "What streamname to serve."},
    {"ip", "I", "ip", "IP address of connection on stdio.", "IP", "IP of forwarded connection."},
    {"prequest", "R", "prequest", "Data to pretend arrived on the socket before parsing the socket.",
     "Previous request", "Data to pretend arrived on the socket before parsing the socket."},
};

/// The settings of a connector, whose name may gain ".exe" on the way.
std::optional<JSON::Value> findProtocol(std::string &connector) {
  if (connector == "HTTP" || connector == "HTTP.exe") {
    JSON::Value settings;
    if (const auto text = Util::getEnv("VESK_HTTP_nostreamtext")) settings["nostreamtext"] = *text;
    if (const auto list = Util::getEnv("VESK_HTTP_pubaddr")) settings["pubaddr"] = JSON::fromString(*list);
    return settings;
  }
  const std::shared_ptr<const JSON::Value> protocols = Util::publishedProtocols().get();
  for (const std::string &name : {connector, connector + ".exe"}) {
    for (const JSON::Value &entry : protocols->elements()) {
      if (entry["connector"].asStringRef() != name) continue;
      connector = name;
      return entry;
    }
  }
  return std::nullopt;
}

std::string downloadName(const HTTP::Parser &request) {
  const std::string &given = request.GetVar("dl");
  if (given.find('.') != std::string::npos) return given;
  const std::string path = request.getUrl();
  return path.substr(path.rfind('/') + 1);
}

std::string pathForLog(std::string path, const std::string &stream) {
  if (isStreamToken(stream)) Util::replace(path, stream, Util::kMasked);
  return Encodings::URL::encode(path, "/+");
}

} // namespace

std::string safenv(const char *name) { return Util::getEnv(name).value_or(""); }

HTTPOutput::HTTPOutput(Socket::Connection &connection, Util::Config &config, JSON::Value &capa)
    : Output(connection, config, capa), lastRequest(Util::bootSecs()) {
  if (const std::string host = config.getString("ip"); !host.empty()) connection.setHost(host);
  if (const std::string request = config.getString("prequest"); !request.empty()) {
    // In front of any request that the client has sent behind it.
    connection.Received().prepend(request);
    requestHandedOver = true;
  }
  // Any host on the network may talk to us, and a proxy in front must read each request as we do.
  parser.strictRequests = true;
  connection.whileThePeerTakesNothing({kTakesNothingMs, kStoppedMs}, [this](int64_t waited) {
    // Whatever already waits, such as the page's status socket, keeps the place it has; a websocket viewer stays one.
    if (waited == kTakesNothingMs && !seat.seated()) {
      seat.enter(commandsActive() ? Util::Waiting::AsViewer : Util::Waiting::ClientAtItsPace,
                 overShare ? "" : this->connection.getBinHost());
      seatedWhileSending = true;
    } else if (waited == kStoppedMs && seatedWhileSending && !commandsActive()) {
      return seat.waitAs(Util::Waiting::ClientToRead);
    } else if (!waited && std::exchange(seatedWhileSending, false)) {
      return seat.leave();
    }
    return !seat.ended();
  });
  setBlocking(true);
  config.activate();
}

HTTPOutput::~HTTPOutput() { connection.whileThePeerTakesNothing({}, nullptr); }

void HTTPOutput::init(Util::Config *config, JSON::Value &capa) {
  Output::init(config, capa);
  capa["deps"] = "HTTP";
  for (const auto &option : kForwardOptions) {
    JSON::Value &described = capa["forward"][option.key];
    described["name"] = option.name;
    described["help"] = option.capabilityHelp;
    described["type"] = "str";
    described["option"] = std::string("--") + option.longName;
    JSON::Value declared;
    declared["arg"] = "string";
    declared["short"] = option.shortName;
    declared["long"] = option.longName;
    declared["help"] = option.help;
    config->addOption(option.key, std::move(declared));
  }
  config->addBasicConnectorOptions(capa);
}

void HTTPOutput::requestHandler(bool readable) {
  // Ended by the room while it waited, even where no stop reached this thread.
  if (seat.ended()) {
    static_cast<void>(seat.leave());
    return connection.close();
  }
  if (idleInterval && loopTime > lastIdle + idleInterval) {
    if (websocketCommands || externalCommandChannel) handleWebsocketIdle();
    onIdle();
    lastIdle = Util::bootMS();
  }
  if (websocket) {
    readMessages(*websocket, readable);
  } else if (!sending && !isPushing() && loopTime / 1000 > lastRequest + kInactiveSeconds) {
    Util::logExitReason("CLEAN_INACTIVE", "inactive HTTP connection closed");
    connection.close();
  } else {
    readRequests(readable);
  }
  // Whatever waits for the client, before its first request or between two, waits in the room.
  // One beyond its address's share is no connection of that address, whose newcomers would otherwise end it in place
  // of one that is counted.
  if (connection && !sending && (requestWanted || websocket))
    seat.enter(commandsActive() ? Util::Waiting::AsViewer
               : servedBefore   ? Util::Waiting::AfterAnswer
                                : Util::Waiting::FirstRequest,
               overShare ? "" : connection.getBinHost());
  else if (!seat.leave())
    connection.close();
}

void HTTPOutput::readRequests(bool readable) {
  while (requestWanted && connection && !websocket) {
    if (parser.Read(connection)) {
      if (!seat.leave()) return connection.close();
      if (overShare) return answerBusy();
      handleRequest();
      requestHandedOver = false;
      if (requestWanted) parser.Clean();
    } else if (parser.failed()) {
      return refuseRequest();
    } else {
      parser.sendContinue(connection);
      if (!std::exchange(readable, false)) return;
      // Only now: reading sooner would let requests pile up, and lose them all at the end of the client's input.
      connection.spool();
    }
  }
}

std::string HTTPOutput::getHandler() {
  Route route = findRoute(parser.getUrl(), capa).value_or(Route());
  requestedStream = std::move(route.stream);
  return std::move(route.connector);
}

void HTTPOutput::handleRequest() {
  lastRequest = Util::bootSecs();
  servedBefore = true;
  responded = false;
  requestMethod = parser.method;
  keepAlive = parser.protocol == "HTTP/1.1" && !parser.headerIs("Connection", "close");

  const std::string handler = getHandler();
  identifyClient();
  identifySession();
  const std::string stream = resolveStreamName(requestedStream);
  const bool isOurs = handler == capa["name"].asStringRef() && stream == streamName;
  VESK_LOG_AT(isOurs ? Util::LogLevel::Medium : Util::LogLevel::Info, "Received request: %s => %s (%s)",
              pathForLog(parser.getUrl(), requestedStream).c_str(), handler.c_str(), stream.c_str());
  if (handler.empty()) {
    keepAlive = false;
    resetAnswer();
    return answer("415", "Unsupported Media Type", kUnsupportedPage);
  }
  if (!belongsHere(handler, stream)) return switchTo(handler, stream);

  setStreamName(stream);
  adoptRequestOptions();
  if (doesWebsockets() && parser.headerIs("Upgrade", "websocket")) return upgradeToWebsocket();
  preHTTP();
  if (!connection || responded) return;
  onHTTP();
  stats(true);
  lastIdle = Util::bootMS();
}

/// What follows a request that cannot be framed cannot be read either, so the connection ends with the answer.
void HTTPOutput::refuseRequest() {
  const uint16_t status = parser.refusal();
  const std::string reason = parser.refusalReason();
  requestMethod.clear();
  refusedMidway = true;
  closeAfterAnswer();
  resetAnswer();
  answer(std::to_string(status), reason, reason + "\n");
}

void HTTPOutput::answerBusy() {
  requestMethod = parser.method;
  closeAfterAnswer();
  resetAnswer();
  answer("503", "Service Unavailable", "This address holds as many connections as it may.\n");
}

bool HTTPOutput::belongsHere(const std::string &connector, const std::string &stream) {
  if (connector != capa["name"].asStringRef()) return false;
  // An output that is bound to nothing yet is as good as a new one.
  if (!initialised) return true;
  return stream == streamName &&
         (!statistics || (statistics.getHost() == getConnectedBinHost() && statistics.getTkn() == sessionToken));
}

void HTTPOutput::switchTo(std::string connector, const std::string &stream) {
  VESK_LOG(Medium, "Switching from %s (%s) to %s (%s)", capa["name"].c_str(), streamName.c_str(), connector.c_str(),
           stream.c_str());
  disconnect();
  setStreamName(stream);
  if (requestHandedOver || !reConnector(connector)) HTTPOutput::onFail("No connector can serve this request");
}

bool HTTPOutput::reConnector(std::string &connector) {
  sessionToken.clear();
  const std::optional<JSON::Value> settings = findProtocol(connector);
  if (!settings) {
    VESK_LOG(Error, "No configuration found for: %s", connector.c_str());
    return false;
  }
  VESK_LOG(High, "Configuration found for: %s", connector.c_str());
  const Util::ConnectorThreadEntry entry = Util::getConnectorThreadEntry(connector);
  if (!entry) {
    VESK_LOG(Error, "No threaded entry registered for connector: %s", connector.c_str());
    return false;
  }

  std::deque<std::string> args{Util::getMyPath() + "VeskOut" + connector, "--ip", Output::getConnectedHost(),
                               "--stream", streamName};
  if (!parser.url.empty()) {
    args.insert(args.end(), {"--prequest", parser.BuildRequest()});
    // A zero byte would end the argument, and leave the request incomplete.
    std::ranges::replace(args.back(), '\0', ' ');
  }
  if (const uint32_t level = Util::printDebugLevel; level != static_cast<uint32_t>(Util::LogLevel::Info))
    args.insert(args.end(), {"--debug", std::to_string(level)});
  const std::shared_ptr<const JSON::Value> capabilities = Util::publishedCapabilities().get();
  Util::optionsToArguments(*settings, (*capabilities)["connectors"][connector], args);

  Util::setThreadConn(std::move(connection));
  Util::setPendingReentry(entry, args);
  return true;
}

void HTTPOutput::onHTTP() {
  const HTTP::Parser request = parser;
  parser.Clean();
  respondHTTP(request, request.method == "OPTIONS" || request.method == "HEAD");
}

void HTTPOutput::respondHTTP(const HTTP::Parser &request, bool) {
  parser.setCORSHeaders();
  setServerHeader();
  if (!sessionToken.empty() && (Comms::tknMode & kTokenInCookie))
    parser.SetHeader("Set-Cookie", "tkn=" + escapedForUrl(sessionToken) + "; Max-Age=600");
  if (!request.GetVar("dl").empty()) {
    parser.SetHeader("Content-Disposition", "attachment; filename=" + escapedForUrl(downloadName(request)) + ";");
    realTime = 0;
  }
  // A delivery type such as "html5/video/mp4" holds the media type.
  const std::string &delivery = std::as_const(capa)["methods"][size_t{0}]["type"].asStringRef();
  if (std::ranges::count(delivery, '/') >= 2) parser.SetHeader("Content-Type", delivery.substr(delivery.find('/') + 1));
}

void HTTPOutput::resetAnswer() {
  parser.Clean();
  setServerHeader();
  parser.setCORSHeaders();
}

void HTTPOutput::answer(const std::string &code, const std::string &reason, std::string body) {
  parser.answersHead = requestMethod == "HEAD";
  if (parser.answersHead)
    parser.SetHeader("Content-Length", static_cast<int64_t>(body.size()));
  else
    parser.SetBody(requestMethod == "OPTIONS" ? "" : std::move(body));
  if (!keepAlive) parser.SetHeader("Connection", "close");
  parser.SendResponse(code, reason, connection);
  finishAnswer();
}

void HTTPOutput::endStreamedAnswer() {
  parser.Chunkify("", connection);
  requestWanted = true;
  finishAnswer();
}

void HTTPOutput::finishAnswer() {
  responded = true;
  lastRequest = Util::bootSecs();
  parser.Clean();
  // An idle connection must not sit on the room of a whole segment.
  parser.body.shrink_to_fit();
  if (keepAlive) return;
  // What the client has yet to send of a request that was cut short, or sent beyond it, must not reset the
  // connection; while it is read, the connection waits on its client as an idle one does. One that has no place in
  // its address's share has none to wait in either.
  if (overShare || (!refusedMidway && !connection.hasUnread())) return connection.close();
  seat.enter(Util::Waiting::AfterAnswer, connection.getBinHost());
  connection.closeAfterDraining(kDrainMs, kDrainBytes);
  static_cast<void>(seat.leave());
}

void HTTPOutput::onFail(const std::string &message, bool critical) {
  if (!websocket && !isRecording() && !responded) {
    closeAfterAnswer();
    resetAnswer();
    answer("404", "Error opening stream", "Could not retrieve stream: " + message);
  }
  Output::onFail(message, critical);
}

bool HTTPOutput::onFinish() {
  if (!websocket && parser.sendingChunks) {
    endStreamedAnswer();
    return true;
  }
  if (!commandsActive()) return Output::onFinish();
  sendStopEvent();
  sending = false;
  return false;
}

} // namespace Vesk
