/*
 * Serves one connection: `run` alternates between taking requests and sending packets, keeps the
 * statistics record current, and ends once neither is wanted, the connection is gone or a stop is
 * asked for. The stream side is built by `initialize`, `reconnect` and `attach`, and torn down by
 * `disconnect`, which `attach` also calls first. Control passes through flags: `requestWanted` and
 * `sending` keep the loop alive, and `onFail` clears both, so that it ends at its next check.
 * `initialised` guards what needs a stream, including the statistics.
 */
#include "output/output.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/timing.h"
#include "connector/handover.h"
#include "connector/jwt.h"
#include "connector/stream_config.h"
#include "connector/stream_names.h"
#include "connector/stream_start.h"
#include "connector/triggers.h"
#include "connector_main.h"
#include "stream/track_selection.h"

#include <algorithm>

namespace Vesk {

bool isStreamToken(const std::string &name) { return JWT::isJWS(name) && JWT::JWS(name, true); }

Output::Output(Socket::Connection &connection, Util::Config &config, JSON::Value &capa)
    : InOutBase(config, capa), connection(connection), loopTime(Util::bootMS()) {
  if (config.hasOption("streamname")) setStreamName(config.getString("streamname"));
}

void Output::init(Util::Config *config, JSON::Value &capa) {
  static const JSON::Value &optional = constantJson(R"({
    "debug": {"name": "debug", "help": "The debug level at which messages need to be printed.",
              "option": "--debug", "type": "debug"},
    "noinput": {"name": "No input", "help": "Do not start the input of a stream that is not running.",
                "option": "--noinput", "short": "N", "default": 0},
    "default_track_sorting": {
      "name": "Default track sorting", "help": "The order of preference among tracks that a viewer leaves open.",
      "option": "--default_track_sorting", "short": "S", "type": "select", "default": "",
      "select": ["", "bps_lth", "bps_htl", "id_lth", "id_htl", "res_lth", "res_htl", "optimal"]}})");
  // Must come before the next line, which makes the command line options out of `capa`.
  capa["optional"].extend(optional);
  config->addOptionsFromCapabilities(capa);
}

int Output::run() {
  const auto busy = [this] { return (requestWanted || sending) && keepGoing() && !Util::hasPendingReentry(); };
  Comms::sessionConfigCache();
  for (bool readable = false; busy();) {
    loopTime = Util::bootMS();
    requestHandler(readable);
    // The handler may have failed the output, ended it or handed the connection over, and nothing
    // may be sent after that.
    if (!busy()) break;
    const uint64_t idleMs = sending ? playTurn() : kTurnMs;
    stats();
    readable = busy() && awaitRequest(idleMs);
  }
  disconnect();
  // A connection that is being handed over stays open here and gets no exit reason.
  if (Util::hasPendingReentry()) return 0;
  // Comes before the close, since it recognises a remote close by the connection being closed
  // already.
  determineExitReason();
  connection.close();
  return Util::exitReasonIsClean() ? 0 : 1;
}

bool Output::awaitRequest(uint64_t ms) {
  // While requests are wanted, one that arrives cuts the wait short; otherwise the output just
  // sleeps until the next packet is due.
  if (requestWanted) return connection.waitReadable(ms);
  if (ms) Util::sleepUnlessStopped(ms);
  return false;
}

void Output::determineExitReason() {
  if (!Util::Config::is_active)
    Util::logExitReason("CLEAN_SIGNAL", "asked to stop");
  else if (!connection)
    Util::logExitReason("CLEAN_REMOTE_CLOSE", "connection closed");
  else
    Util::logExitReason("CLEAN_EOF", "end of stream");
}

bool Output::keepGoing() { return Util::Config::is_active && connection; }

// `critical` only raises the log level here. With `initialised` cleared, the forced `stats` in
// `disconnect` writes nothing more.
void Output::onFail(const std::string &message, bool critical) {
  VESK_LOG_AT(critical ? Util::LogLevel::Fail : Util::LogLevel::Medium, "onFail '%s': %s", streamName.c_str(),
              message.c_str());
  Util::logExitReason("UNKNOWN", "%s", message.c_str());
  initialised = requestWanted = sending = false;
}

void Output::stats(bool force) {
  // `force` lifts the one-second limit, not the need for a stream.
  if (!initialised || (!force && loopTime < lastStats + 1000)) return;
  lastStats = loopTime;
  // The record is opened at the first call after an attach, when stream name and session token are
  // settled.
  if (!statistics) statistics.reload(streamName, getConnectedBinHost(), sessionToken, getStatsName(), requestUrl);
  const uint64_t now = Util::bootSecs(), age = now - connection.connTime();
  statistics.setNow(now);
  statistics.setTime(age);
  statistics.setLastSecond(lastPacketTime / 1000);
  statistics.setUp(connection.dataUp());
  statistics.setDown(connection.dataDown());
  if (!uaReported && !userAgent.empty() && age >= uaReportDelay) {
    uaReported = true;
    VESK_LOG(Medium, "User agent of %s: %s", getConnectedHost().c_str(), userAgent.c_str());
  }
  if (disconnectRequested()) {
    Util::logExitReason("CLEAN_CONTROLLER_REQ", "disconnect requested");
    connection.close();
  }
}

bool Output::disconnectRequested() const {
  const auto asked = [](const Comms::Comms &record) { return record.getStatus() & Comms::Status::DisconnectRequested; };
  return asked(statistics) ||
         std::ranges::any_of(selectedTracks, [&](const auto &entry) { return asked(entry.second); });
}

void Output::initialize() {
  if (!initialised || !meta) reconnect();
}

void Output::reconnect() {
  setStreamName(resolveStreamName(streamName));
  if (attach()) return;
  if (const std::string fallback = findFallbackStream(); !fallback.empty()) {
    // One step only: when this stream fails too, its own fallback is not looked up.
    setStreamName(fallback);
    if (attach()) return;
  }
  onFail(kOpenFailed, true);
}

bool Output::attach() {
  disconnect();
  // With "noinput" nothing is started, and a stream that is not alive ends the wait below at once.
  if (streamName.empty() || (!config.getBool("noinput") && !Util::startInput(streamName, "", true, isPushing())))
    return false;
  const auto ready = [this] { return Util::getStreamStatus(streamName) == STREAM_READY; };
  Util::waitForStreamChange(dataWaitTimeout, [&] { return ready() || !Util::streamAlive(streamName); });
  // The wait also ends on a dead stream or after `dataWaitTimeout`, so the state is asked once
  // more.
  if (!ready()) return false;
  meta.reInit(streamName, false, false);
  // Set before the wait below, as `isReadyForPlay` refuses without it. That wait's outcome is
  // ignored: a live stream that stays short of data counts as attached all the same.
  initialised = static_cast<bool>(meta);
  if (initialised && meta.getLive())
    Util::waitForStreamChange(dataWaitTimeout, [this] { return !meta || isReadyForPlay(); });
  return initialised;
}

void Output::disconnect() {
  // The last figures go out first, while the record is loaded and `initialised` still holds.
  stats(true);
  statistics.unload();
  selectTracks({});
  meta.clear();
  currentPacket.reset();
  initialised = positioned = headerSent = false;
}

std::string Output::findFallbackStream() {
  // Gives nothing when the expanded name is the current stream, so that a failed stream is not
  // tried again as its own fallback.
  const auto expanded = [this](std::string name) {
    Util::streamVariables(name, streamName);
    return name == streamName ? "" : name;
  };
  const std::string configured = Util::getStreamConfig(streamName)["fallback_stream"].asString();
  if (const std::string name = expanded(configured); !name.empty()) {
    VESK_LOG(Info, "Switching to configured fallback stream '%s' -> '%s'", configured.c_str(), name.c_str());
    return name;
  }
  std::string preset = Util::getGlobalConfig("defaultStream").asString();
  if (Triggers::shouldTrigger("DEFAULT_STREAM", streamName)) {
    const std::string payload =
        preset + '\n' + streamName + '\n' + getConnectedHost() + '\n' + capa["name"].asString() + '\n' + requestUrl;
    Triggers::doTrigger("DEFAULT_STREAM", payload, streamName, false, preset);
  }
  const std::string name = expanded(preset);
  if (!name.empty()) VESK_LOG(Info, "Falling back to default stream '%s' -> '%s'", preset.c_str(), name.c_str());
  return name;
}

std::string Output::resolveStreamName(std::string requested) {
  if (isStreamToken(requested)) {
    const JWT::JWS token(requested, JWT::kOutput, true);
    if (!token.validateSignature() || token.hasWildcard() || !token.checkClaims("", getConnectedBinHost())) {
      VESK_LOG(Warn, "Refusing the token given by %s", getConnectedHost().c_str());
      return "";
    }
    // The whole token moves to `sessionToken` and its subject takes its place, to be cleaned below
    // like a plain name.
    sessionToken = std::exchange(requested, token.getPayload()["sub"].asString());
  }
  Util::sanitizeName(requested);
  // The part after a "+" is not cleaned, and would forge log lines or cut a hand-over's argument short.
  return std::ranges::any_of(requested, [](unsigned char byte) { return byte < ' '; }) ? "" : requested;
}

bool Output::isReadyForPlay() {
  if (!initialised) return false;
  meta.reloadReplacedPagesIfNeeded();
  return !meta.getValidTracks(true).empty();
}

bool Output::selectDefaultTracks() {
  initialize();
  if (!initialised) return false;
  meta.reloadReplacedPagesIfNeeded();
  return selectTracks(Util::wouldSelect(meta, targetOptions, capa, Util::Client::ofRequest(userAgent), currentTime()));
}

bool Output::selectTracks(const std::set<size_t> &tracks) {
  const std::set<size_t> before = selectedTrackSet();
  if (tracks == before) return false;
  // Taken before the selection changes, so that joining tracks start where the present ones are.
  const uint64_t time = currentTime();
  // The new records come first, so that the input never finds this viewer without one.
  for (const size_t track : tracks) {
    if (before.contains(track)) continue;
    Comms::Users &viewer = selectedTracks[track];
    viewer.reload(streamName, track, Comms::Status::Active);
    viewer.setKeyNum(kNoKey);
    if (positioned) positionTrack(track, time);
  }
  // Walks the copy, as `dropTrack` erases from `selectedTracks`.
  for (const size_t track : before)
    if (!tracks.contains(track)) dropTrack(track, "no longer selected", false);
  trackSelectionChanged();
  return true;
}

void Output::dropTrack(size_t track, const std::string &reason, bool probablyBad) {
  VESK_LOG_AT(probablyBad ? Util::LogLevel::Warn : Util::LogLevel::Extreme, "Dropping track %zu: %s", track,
              reason.c_str());
  // The packet goes with its track, and the sorter's entry before the cursor, as each track in the
  // sorter must have one.
  if (currentTrack == track) currentPacket.reset();
  sorter.dropTrack(track);
  cursors.erase(track);
  selectedTracks.erase(track);
  trackSelectionChanged();
}

} // namespace Vesk
