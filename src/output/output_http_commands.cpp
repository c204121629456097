// The websocket upgrade, and the JSON commands with which a player steers playback.
#include "base/log.h"
#include "base/timing.h"
#include "output/output_http.h"

#include <algorithm>

namespace Vesk {

namespace {

// Stands in the place of a rate in the events, whenever the output runs unpaced.
constexpr const char *kFastForward = "fast-forward";
/// A seek this close to the end is a seek to the live edge.
constexpr uint64_t kLiveMarginMs = 5000;
/// A seek that lands further before its target than this catches up unpaced.
constexpr uint64_t kCatchUpMs = 250;
/// Smaller "unix" values are offsets from the present.
constexpr int64_t kLatestOffset = 946684799;

/// Negative times count as 0, and sums of times cannot overflow.
uint64_t timeOf(const JSON::Value &value) { return std::clamp<int64_t>(value.asInt(), 0, INT64_MAX / 4); }

} // namespace

void HTTPOutput::upgradeToWebsocket() {
  VESK_LOG(Info, "Switching to Websocket mode");
  preWebsocketConnect();
  // The request is copied because the handshake needs it while the same parser, once emptied,
  // serves for the answer.
  const HTTP::Parser request = parser;
  parser.Clean();
  websocket = std::make_unique<HTTP::Websocket>(connection, request, parser);
  // A failed handshake must leave the pointer null, since its mere presence marks the connection
  // as a websocket in requestHandler, readRequests and commandsActive.
  if (!*websocket) return websocket.reset();
  if (websocketCommands) {
    // Makes requestHandler send a position report about once a second.
    idleInterval = 1000;
    if (capa["name"].asStringRef().find("/WS") == std::string::npos) {
      capa["name"] += "/WS";
      statistics.setConnector(getStatsName());
    }
  }
  onWebsocketConnect();
}

void HTTPOutput::readMessages(HTTP::Websocket &socket, bool readable) {
  // One read may bring several messages, and the socket will not say so again.
  for (uint32_t buffered = UINT32_MAX; socket; readable = false) {
    if (socket.readFrame(readable)) {
      // What handleCommand turns down, and each message of a connector without commands, goes on
      // to the connector's own hook.
      if (!websocketCommands || !handleWebsocketCommands()) onWebsocketFrame();
      // A message restarts the idle period, so the next timed report comes a full interval later.
      lastIdle = Util::bootMS();
    }
    const uint32_t left = connection.Received().bytes(UINT32_MAX);
    // An amount that a round leaves unchanged is the start of a message still under way. With 300
    // bytes buffered and a message of 200, the first round leaves 100; the second also leaves 100
    // and ends the loop.
    if (!left || std::exchange(buffered, left) == left) break;
  }
}

void HTTPOutput::onCommandSend(const std::string &text) {
  if (websocket) websocket->sendFrame(text);
}

void HTTPOutput::sendEvent(const std::string &type, const std::string &member, JSON::Value value) {
  JSON::Value event;
  event["type"] = type;
  event[member] = std::move(value);
  onCommandSend(event.toString());
}

void HTTPOutput::sendStopEvent() {
  JSON::Value data;
  data["current"] = currentTime();
  data["begin"] = startTime();
  data["end"] = endTime();
  sendEvent("on_stop", "data", data);
}

void HTTPOutput::announceSpeed(JSON::Value previous, JSON::Value current, JSON::Value data) {
  data["play_rate_prev"] = std::move(previous);
  data["play_rate_curr"] = std::move(current);
  sendEvent("set_speed", "data", std::move(data));
}

// Reports at once what the idle timer would report later, so that a player sees the effect of its
// command without delay.
void HTTPOutput::reportPosition() {
  handleWebsocketIdle();
  onIdle();
}

// Silent while paused. Besides reporting, it ends a fast-forward by the clock, where sendNext ends
// it by the time of a packet.
void HTTPOutput::handleWebsocketIdle() {
  if ((!websocket && !externalCommandChannel) || !sending) return;
  if (fastForwardUntil && targetTime() >= fastForwardUntil) endFastForward(targetTime());

  JSON::Value data;
  data["current"] = targetTime();
  data["next"] = currentTime();
  data["begin"] = startTime();
  data["end"] = endTime();
  data["play_rate_curr"] = realTime ? rateField() : kFastForward;
  data["tracks"].makeArray();
  uint64_t jitter = 0;
  for (const auto &[track, viewer] : selectedTracks) {
    data["tracks"].append(track);
    // The track that needs the most distance decides for all of them.
    jitter = std::max(jitter, meta.getMinKeepAway(track));
  }
  data["jitter"] = jitter;
  if (meta.getLive()) {
    // A jitter of 200 ms gives an allowance of 300. Both limits below are only ever raised to it,
    // so a later, smaller jitter does not lower them again.
    const uint64_t allowance = jitter * 3 / 2;
    dataWaitTimeout = std::max(dataWaitTimeout, allowance);
    if (capa.isMember("maxdelay")) capa["maxdelay"] = std::max(timeOf(capa["maxdelay"]), allowance);
    // The difference between the two clocks moves an offset on the boot clock to Unix time: an
    // offset of 5000, with the boot clock at 20000 and Unix time at 1000000, gives 985000.
    data["unixoffset"] = meta.getBootMsOffset() + Util::unixMS() - Util::bootMS();
  }
  // An offset that the stream brings itself wins over the one computed for a live stream, and
  // serves recorded streams too.
  if (meta.getUTCOffset()) data["unixoffset"] = meta.getUTCOffset();
  sendEvent("on_time", "data", data);
}

void HTTPOutput::applyTargetRate() {
  const bool isAutomatic = targetRate == 0;
  // A fixed rate gives up the live edge, but a return to automatic does not restore it;
  // atLivePoint has to set it itself.
  livePoint &= isAutomatic;
  realTime = isAutomatic ? kRealTime : pacingForRate(targetRate).value_or(kRealTime);
  maxSkipAhead = isAutomatic ? 0 : 1;
}

void HTTPOutput::resumeSending() {
  // Tracks are chosen only on the step from paused to sending, so a running output keeps its
  // selection.
  if (!std::exchange(sending, true)) selectDefaultTracks();
}

// Acts on the target that the caller has put in fastForwardUntil. From 10000, a target of 12000
// removes the pacing until sendNext or handleWebsocketIdle reaches it; a target of 9000 is cleared
// at once, so callers must read the field again afterwards.
void HTTPOutput::beginFastForward() {
  if (!fastForwardUntil) return;
  if (fastForwardUntil > currentTime()) {
    realTime = 0;
    return;
  }
  // There is nothing to catch up with, which also ends a fast-forward that is running.
  if (!realTime) applyTargetRate();
  resetTiming(std::exchange(fastForwardUntil, 0));
}

void HTTPOutput::endFastForward(uint64_t time) {
  fastForwardUntil = 0;
  applyTargetRate();
  // The clock is set anew at the point reached, so that paced playback goes on from there.
  resetTiming(time);
  announceSpeed(kFastForward, rateField());
}

bool HTTPOutput::handleWebsocketCommands() {
  if (websocket->frameType != HTTP::Websocket::Text) return false;
  const JSON::Value command(JSON::parse, websocket->data, websocket->data.size());
  return command.isMember("type") && handleCommand(command);
}

// The result decides whether the message also reaches onWebsocketFrame. A failed seek still counts
// as dealt with, whereas a set_speed without its rate does not.
bool HTTPOutput::handleCommand(const JSON::Value &command) {
  const std::string &type = command["type"].asStringRef();
  if (type == "set_speed") return handleSetSpeed(command);
  if (type == "seek") {
    handleWebsocketSeek(command);
  } else if (type == "pause") {
    // This command toggles: it pauses an output that is sending and resumes one that is paused.
    // The reply reads the new state.
    setPaused(sending);
    sendEvent("pause", "paused", !sending);
  } else if (type == "hold") {
    setPaused(true);
    onCommandSend(R"({"type":"pause","paused":true})");
  } else if (type == "play") {
    handlePlay(command);
  } else if (type == "tracks") {
    handleTracks(command);
  } else if (type == "fast_forward") {
    handleFastForward(command);
  } else if (type == "stop") {
    Util::logExitReason("CLEAN_REMOTE_CLOSE", "User requested stop");
    connection.close();
  } else {
    return false;
  }
  return true;
}

void HTTPOutput::setPaused(bool paused) {
  // Keeps the position at which playback stood, from which resuming restarts the clock. A second
  // pause must not move it, hence the check.
  if (paused && sending) lastPacketTime = targetTime();
  if (!paused) resetTiming(lastPacketTime);
  sending = !paused;
}

void HTTPOutput::handlePlay(const JSON::Value &command) {
  resumeSending();
  if (command.isMember("seek_time")) {
    handleWebsocketSeek(command);
    return;
  }
  // During a pause the live window may have moved past the old position, whose data can then no
  // longer be played.
  if (meta.getLive() && currentTime() < startTime())
    initialSeek();
  else
    resetTiming(lastPacketTime ? lastPacketTime : currentTime());
  if (command.isMember("ff_add"))
    fastForwardUntil = (fastForwardUntil ? fastForwardUntil : currentTime()) + timeOf(command["ff_add"]);
  beginFastForward();
}

void HTTPOutput::handleTracks(const JSON::Value &command) {
  for (const char *type : {"audio", "video", "meta"}) {
    if (!command.isMember(type)) continue;
    // Without the option, the default selection decides for this type again. Types that the
    // command leaves out keep their earlier choice.
    if (const JSON::Value &choice = command[type]; choice.isNull() || choice.asString() == "auto")
      targetOptions.erase(type);
    else
      targetOptions[type] = choice.asString();
  }
  if (command.isMember("seek_time"))
    possiblyReselectTracks(timeOf(command["seek_time"]));
  else if (sending)
    possiblyReselectTracks(currentTime());
}

void HTTPOutput::handleFastForward(const JSON::Value &command) {
  fastForwardUntil = 0;
  if (command.isMember("ff_add")) fastForwardUntil = currentTime() + timeOf(command["ff_add"]);
  // Overrides ff_add when both are given.
  if (command.isMember("ff_to")) fastForwardUntil = timeOf(command["ff_to"]);
  if (!fastForwardUntil) sendEvent("warning", "warning", "Ignored fast_forward command: ff_to property missing");
  beginFastForward();
  onIdle();
}

bool HTTPOutput::handleSetSpeed(const JSON::Value &command) {
  if (!command.isMember("play_rate")) {
    sendEvent("set_speed", "error", "play_rate missing");
    return false;
  }
  resumeSending();
  // Taken before the change, for the event must name both rates. A rate that is unchanged or
  // unsupported alters nothing, yet is still answered.
  JSON::Value previous = rateField(), data;
  if (const double rate = command["play_rate"].asDouble(); rate != targetRate && pacingForRate(rate)) {
    // The position must be taken while the old pacing still holds, as the new one would place it
    // elsewhere.
    resetTiming(targetTime());
    targetRate = rate;
    applyTargetRate();
  }
  if (meta.getLive()) data["live_point"] = livePoint;
  announceSpeed(std::move(previous), rateField(), std::move(data));
  reportPosition();
  return true;
}

bool HTTPOutput::handleWebsocketSeek(const JSON::Value &command) {
  if (!command.isMember("seek_time") && !command.isMember("unix")) {
    sendEvent("seek", "error", "seek_time missing");
    return false;
  }
  uint64_t target = timeOf(command["seek_time"]);
  if (command.isMember("unix")) {
    const int64_t given = command["unix"].asInt();
    // A value of -30000 means half a minute before now.
    target = meta.unixMsToPacketTime(given > kLatestOffset ? given : Util::unixMS() + given);
    // Refused before resumeSending, so a paused output stays paused.
    if (!target) {
      sendEvent("seek", "error", "unix time cannot be converted to stream timeline");
      return true;
    }
  }
  resumeSending();
  // With the end at 60000, a target of 56000 counts as live and one of 55000 does not. A viewer at
  // a fixed rate is left at the exact target.
  const bool nearLiveEdge = meta.getLive() && targetRate == 0 && endTime() < target + kLiveMarginMs;
  livePoint = nearLiveEdge || command["seek_time"].asStringRef() == "live";
  if (livePoint) target = endTime();
  if (!seek(target, true)) {
    sendEvent("seek", "error", "seek failed, continuing as-is");
    return false;
  }

  JSON::Value data;
  if (meta.getLive()) data["live_point"] = livePoint;
  // A seek may land early: at 9000 for a target of 10000, the second in between goes out unpaced.
  // An ff_to before the target does not shorten this.
  if (command.isMember("ff_to") || currentTime() + kCatchUpMs < target)
    fastForwardUntil = std::max(target, timeOf(command["ff_to"]));
  if (command.isMember("ff_add"))
    fastForwardUntil = (fastForwardUntil ? fastForwardUntil : target) + timeOf(command["ff_add"]);
  if (fastForwardUntil) {
    beginFastForward();
    data["ff_to"] = fastForwardUntil;
  }
  // Checked anew, because beginFastForward clears the target when there is nothing to catch up
  // with.
  data["play_rate_curr"] = fastForwardUntil ? kFastForward : rateField();
  data["pos"] = currentTime();
  sendEvent("seek", "data", data);
  reportPosition();
  return true;
}

bool HTTPOutput::possiblyReselectTracks(uint64_t seekTime) {
  const auto partition = [this] {
    std::pair<std::set<size_t>, std::set<size_t>> videoAndRest;
    for (const size_t track : selectedTrackSet())
      (meta.getType(track) == "video" ? videoAndRest.first : videoAndRest.second).insert(track);
    return videoAndRest;
  };
  // Must be taken before selectDefaultTracks changes the selection it is compared with.
  const auto [videoBefore, restBefore] = partition();
  const bool staysInPlace = seekTime == currentTime();
  replacedVideoTrack = KXSC::kNoTrack;
  if (!selectDefaultTracks()) {
    reportPosition();
    return false;
  }

  const auto [video, rest] = partition();
  // A smooth switch needs an unchanged position and a video track both before and after, with the
  // old one no longer chosen. The old track then stays selected beside the new one until sendNext
  // meets a keyframe of the new.
  const bool isSmooth =
      staysInPlace && !videoBefore.empty() && !video.empty() && !video.contains(*videoBefore.rbegin());
  if (isSmooth) {
    replacedVideoTrack = *videoBefore.rbegin();
    std::set<size_t> tracks = selectedTrackSet();
    tracks.insert(replacedVideoTrack);
    selectTracks(tracks);
  }
  // If anything else changes too, the player gets a new header and an unpaced run up to the
  // position; otherwise sendNext sends the header at the switch.
  const bool onlyVideoChanges = isSmooth && videoBefore.size() == 1 && rest == restBefore;
  seek(seekTime, !onlyVideoChanges);
  if (!onlyVideoChanges) {
    realTime = 0;
    // Never 0, which would leave the output unpaced for good.
    fastForwardUntil = std::max<uint64_t>(seekTime, 1);
    sendHeader();
    announceSpeed(rateField(), kFastForward);
  }
  reportPosition();
  return true;
}

void HTTPOutput::sendNext() {
  if (!commandsActive()) return;
  if (fastForwardUntil && currentPacket->time >= fastForwardUntil) endFastForward(currentPacket->time);
  if (replacedVideoTrack == KXSC::kNoTrack || currentTrack == replacedVideoTrack ||
      meta.getType(currentTrack) != "video")
    return;
  // Nothing can be decoded from the new track before its keyframe, so its packets are withheld
  // while the old track plays on.
  if (!currentPacket->keyframe) return currentPacket.reset();
  // Clearing the field lets the packets that follow pass. The header goes out before this
  // keyframe, since the connector sends the packet only after this call.
  dropTrack(std::exchange(replacedVideoTrack, KXSC::kNoTrack), "Smoothly switching to new video track", false);
  reportPosition();
  sendHeader();
}

void HTTPOutput::initialSeek(bool dryRun) {
  Output::initialSeek(dryRun);
  if (!websocket) return;
  if (meta.getLive()) {
    livePoint = true;
    // What is buffered up to the live edge goes out unpaced.
    fastForwardUntil = endTime();
    realTime = 0;
  }
  reportPosition();
}

void HTTPOutput::atLivePoint() {
  if (!commandsActive() || fastForwardUntil || targetRate == 0) return;
  // At the live edge a fixed rate such as 2 finds nothing more to outrun, so the output falls back
  // to automatic and tells the player why.
  const double previous = std::exchange(targetRate, 0);
  applyTargetRate();
  resetTiming(lastPacketTime);
  livePoint = true;
  JSON::Value data;
  data["reason"] = "at_live_point";
  if (meta.getLive()) data["live_point"] = true;
  announceSpeed(previous, rateField(), std::move(data));
  reportPosition();
}

void HTTPOutput::atDeadPoint() {
  if (!commandsActive()) return;
  stop();
  JSON::Value event;
  event["type"] = "pause";
  event["paused"] = true;
  event["data"]["reason"] = "at_dead_point";
  event["data"]["begin"] = startTime();
  event["data"]["end"] = endTime();
  onCommandSend(event.toString());
}

} // namespace Vesk
