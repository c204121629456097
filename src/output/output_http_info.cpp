// The stream information: what a stream is and how it can be played, as JSON, as a script, or over a websocket.
#include "base/timing.h"
#include "connector/stream_config.h"
#include "connector/stream_start.h"
#include "output/escaping.h"
#include "output/output_http_internal.h"
#include "output/source_list.h"

namespace Vesk {

namespace {

// Both are milliseconds. pushStatus looks at the stream again after waiting at most 250 for the
// client, and sends a ping once 10,000 have passed since the last one.
constexpr uint64_t kStatusCheckMs = 250, kPingIntervalMs = 10'000;

const char *stateText(uint8_t state) {
  switch (state) {
  case STREAM_OFFLINE: return "Stream is offline";
  case STREAM_INIT: return "Stream is initializing";
  case STREAM_BOOT: return "Stream is booting";
  case STREAM_WAIT: return "Stream is waiting for data";
  case STREAM_SHUTDOWN: return "Stream is shutting down";
  case STREAM_INVALID: return "Stream status is invalid?!";
  default: return "Stream status is unknown?!";
  }
}

std::string hostOf(const HTTP::Parser &request) { return HTTP::URL(request.GetHeader("Host")).host; }

std::string agentOf(const HTTP::Parser &request) {
  return request.GetVar("ua").empty() ? request.GetHeader("User-Agent") : request.GetVar("ua");
}

// Width and height are maximised separately, so they can come from different tracks: 1920x800
// beside 1280x1024 gives 1920x1024. Unless both end up above zero, the size falls back to 640x480
// with a video track and 640x20 without one.
void addPictureSize(JSON::Value &status, const KXSC::Meta &meta) {
  uint32_t width = 0, height = 0;
  bool hasVideo = false;
  for (const size_t track : meta.getValidTracks()) {
    if (meta.getType(track) != "video") continue;
    hasVideo = true;
    width = std::max(width, meta.getWidth(track));
    height = std::max(height, meta.getHeight(track));
  }
  status["width"] = width && height ? width : 640;
  status["height"] = width && height ? height : hasVideo ? 480 : 20;
}

/// What the websocket's client is told about whenever it changes.
struct Situation {
  // Progress stays 0 while the stream is ready, and tracks stays empty while it is not. The
  // defaulted comparison covers each field, so a field added here also triggers messages when it
  // changes.
  uint8_t state, progress;
  std::set<size_t> tracks;
  bool operator==(const Situation &) const = default;
};

} // namespace

JSON::Value OutHTTP::errorObject(const std::string &message) const {
  JSON::Value error;
  error["error"] = "Could not retrieve stream. Sorry.";
  error["error_guru"] = message;
  if (const std::string text = config.getString("nostreamtext"); !text.empty()) error["on_error"] = text;
  return error;
}

// The script creates the veskvideo object only if no earlier script has, so several streams can
// share a page. The name lands inside a quoted string and is therefore escaped for script.
std::string OutHTTP::infoAssignment(const JSON::Value &value) const {
  return "if (!veskvideo){var veskvideo ={};}\nveskvideo['" + escapedForScript(streamName) +
         "'] = " + value.toString() + ";\n";
}

void OutHTTP::sendStreamInfo(const HTTP::Parser &request, bool headersOnly) {
  HTTPOutput::respondHTTP(request, headersOnly);
  if (websocketHandler(request)) return;
  // Built before getStatusJSON, which may switch streamName to a fallback; the comment names the
  // stream that was asked for.
  const std::string comment = "// Generating info code for stream " + escapedForScript(streamName) + "\n\n";
  const JSON::Value status = getStatusJSON(hostOf(request), agentOf(request));
  if (request.getUrl().starts_with("/json_"))
    sendFile("application/json", status.toString());
  else
    sendFile("application/javascript", comment + infoAssignment(status));
}

bool OutHTTP::websocketHandler(const HTTP::Parser &request) {
  if (!request.headerIs("Upgrade", "websocket")) return false;
  HTTP::Websocket socket(connection, request, parser);
  // A failed handshake returns false before any member has changed, so sendStreamInfo goes on to
  // give the plain answer.
  if (!socket) return false;
  // With statusSocket set, onFail only stores its message and onFinish returns true. It has to be
  // set before the calls below, whose failures would otherwise be answered as HTTP in the middle
  // of the websocket.
  statusSocket = responded = true;
  // The page sends nothing more, and waits like any idle connection; it keeps the stream watched, though.
  seat.enter(Util::Waiting::AsViewer, connection.getBinHost());
  if (!streamName.empty() && !config.getBool("noinput") && !Util::streamAlive(streamName))
    Util::startInput(streamName, "", true, false, {{"dontWaitForStream", ""}});
  pushStatus(hostOf(request), agentOf(request), socket);
  requestWanted = false;
  return true;
}

// Each pass takes a fresh look at the stream and sends a full status only if that differs from
// what the client was last told. It returns when the connection or the seat ends.
void OutHTTP::pushStatus(const std::string &host, const std::string &agent, HTTP::Websocket &socket) {
  const auto look = [this]() -> Situation {
    const uint8_t state = Util::getStreamStatus(streamName);
    if (state != STREAM_READY) return {state, Util::getStreamStatusPercentage(streamName), {}};
    if (meta) meta.reloadReplacedPagesIfNeeded();
    return {state, 0, meta ? meta.getValidTracks() : std::set<size_t>()};
  };
  // Empty at first, so the first pass differs from it and sends a status at once.
  std::optional<Situation> told;
  // An open page counts as a viewer, or a paused film would end the stream. The input does not wait for it to leave.
  Comms::Users presence;
  for (uint64_t lastPing = Util::bootMS(); keepGoing() && !seat.ended(); loopTime = Util::bootMS()) {
    // While a fallback is playing, this watches for the requested stream to become ready and goes
    // back to it. Clearing told forces a message even if both streams have the same state and
    // tracks.
    if (!origStreamName.empty() && origStreamName != streamName &&
        Util::getStreamStatus(origStreamName) == STREAM_READY) {
      setStreamName(origStreamName);
      told.reset();
    }
    if (const Situation now = look(); now != told) {
      const std::string described = streamName;
      // Emptied before reconnect, so that a message found at the send below comes from this
      // attempt. If there is one, the client gets the error object in place of a status.
      failMessage.clear();
      now.state == STREAM_READY ? reconnect() : disconnect();
      // The old registration is given up before a new one is made, because streamName may have
      // changed since. If the output is not initialised, no new one follows.
      presence.setStatus(Comms::Status::Gone);
      if (initialised) presence.reload(streamName, KXSC::kNoTrack, Comms::Status::Active | Comms::Status::Unwatched);
      socket.sendFrame((failMessage.empty() ? getStatusJSON(host, agent) : errorObject(failMessage)).toString());
      // Attaching, or a switch of streams, has just changed what there is to see.
      told = now.state == STREAM_READY || streamName != described ? look() : now;
      // For the same stream, the state the pass began with is kept. If the stream went from ready
      // to shutting down during the attach, the next pass sees a difference and tells the client;
      // storing the newer state would hide that change.
      if (streamName == described) told->state = now.state;
    }
    stats();
    if (loopTime >= lastPing + kPingIntervalMs) {
      lastPing = loopTime;
      socket.sendFrame("", 0, HTTP::Websocket::Ping);
    }
    // This wait also paces the loop; without it the checks would run without pause.
    readMessages(socket, connection.waitReadable(kStatusCheckMs));
  }
}

JSON::Value OutHTTP::getStatusJSON(const std::string &host, const std::string &agent) {
  const uint8_t state = Util::getStreamStatus(streamName);
  // A fallback is sought only while the requested stream is still the current one. After the
  // switch the two names differ, so the nested call skips this block and the recursion ends.
  if (state != STREAM_READY && !streamName.empty() && origStreamName == streamName) {
    if (const std::string fallback = findFallbackStream(); !fallback.empty()) {
      setStreamName(fallback);
      attach();
      return getStatusJSON(host, agent);
    }
    // With no fallback found, the cleared name stops the search from being repeated at every later
    // status, until respondHTTP sets it for a new request.
    origStreamName.clear();
  }

  JSON::Value status;
  status.makeObject();
  if (const std::string text = config.getString("nostreamtext"); !text.empty()) status["on_error"] = text;
  if (!origStreamName.empty() && origStreamName != streamName) {
    status["redirected"].append(origStreamName);
    status["redirected"].append(streamName);
  }
  if (state != STREAM_READY) {
    status["error"] = stateText(state);
    // Progress runs from 0 to 255, and dividing by 2.55 makes it a percentage: 51 becomes 20 and
    // 255 becomes 100. Zero leaves the member out.
    if (const uint8_t progress = Util::getStreamStatusPercentage(streamName)) status["perc"] = progress / 2.55;
  } else if ((initialised && meta) || attach()) {
    describeStream(status, host, agent);
  }
  return status;
}

void OutHTTP::describeStream(JSON::Value &status, const std::string &host, const std::string &agent) {
  status["selver"] = status["capa"]["selver"] = 2;
  status["capa"]["ssl"] = true;
  for (const std::string name : {"cpu_viewer_batt", "cpu_viewer_pwrd", "recovery"})
    status["capa"]["weights"][name] = Util::getGlobalConfig("weight_" + name);
  addPictureSize(status, meta);
  JSON::Value &described = status["meta"];
  meta.toJSON(described);
  // The sources are listed at the top level of the status instead, as filled in below.
  described.removeMember("source");
  for (const char *member : {"type", "unixoffset"})
    if (described.isMember(member)) status[member] = described[member];

  const ServerConfiguration server;
  // The picture size and metadata are already in the status by now, so they are sent along with
  // this error.
  if (!server.connectors || !server.protocols) {
    status["error"] = "Server configuration unavailable at this time.";
    return;
  }
  // Made an array up front, so that a stream without usable sources gives an empty list and not a
  // missing member.
  status["source"].makeArray();
  const SourceQuery query{meta, streamName, host, proxyBase, agent, targetOptions};
  for (JSON::Value &source : rankedSources(server, query)) {
    // Sources that can play no track of this stream are dropped, unless the request had a
    // non-empty inclzero.
    if (!includeZeroMatches && !source["simul_tracks"]) continue;
    source["url"] += tokenQuery();
    source["relurl"] += tokenQuery();
    status["source"].append(std::move(source));
  }
}

} // namespace Vesk
