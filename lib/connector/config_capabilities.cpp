// The standard entries of a connector's capabilities, and the options that are declared from capabilities.
#include "base/immortal.h"
#include "base/log.h"
#include "connector/config.h"

namespace Util {
namespace {

void addOptional(JSON::Value &capabilities, const std::string &key, const char *letter, const char *type,
                 JSON::Value defaultValue, const char *name, const char *help) {
  JSON::Value &entry = capabilities["optional"][key];
  entry["name"] = name;
  entry["help"] = help;
  entry["type"] = type;
  entry["short"] = letter;
  entry["option"] = "--" + key;
  entry["default"] = std::move(defaultValue);
}

JSON::Value optionFor(const JSON::Value &entry) {
  JSON::Value option;
  const std::string longForm = entry["option"].asString();
  option["long"] = longForm.substr(std::min<size_t>(2, longForm.size()));
  option["short"] = entry["short"];
  option["help"] = entry["help"];
  const std::string &type = entry["type"].asStringRef();
  if (entry.isMember("type")) option["arg"] = type == "int" || type == "uint" ? "integer" : "string";
  if (entry.isMember("default")) option["default"] = entry["default"];
  return option;
}

constexpr std::string_view kPushParameters = R"json({
"track_selectors": {"type": "group", "name": "Track selectors", "sort": "v",
  "help": "Control which tracks are part of the output", "options": {
  "audio": {"name": "Audio track(s)", "type": "string", "sort": "aa", "validate": ["track_selector"],
    "help": "Override which audio tracks of the stream should be selected"},
  "video": {"name": "Video track(s)", "type": "string", "sort": "ab", "validate": ["track_selector"],
    "help": "Override which video tracks of the stream should be selected"},
  "subtitle": {"name": "Subtitle track(s)", "type": "string", "sort": "ac", "validate": ["track_selector"],
    "help": "Override which subtitle tracks of the stream should be selected"}}},

"trackwait_opts": {"type": "group", "name": "Wait for tracks", "sort": "w",
  "help": "Before starting, ensure the available tracks satisfy certain conditions", "options": {
  "waittrackcount": {"name": "Wait for tracks count", "type": "int", "default": 2, "sort": "bda",
    "help": "Wait for this number of tracks to be available"},
  "mintrackkeys": {"name": "Wait for track keyframe count", "type": "int", "default": 2, "sort": "bdaa",
    "help": "Consider a track available if it has this many keyframes buffered"},
  "mintrackms": {"name": "Wait for track duration", "type": "int", "unit": "ms", "default": 500, "sort": "bdab",
    "help": "Consider a track available if this much data is buffered in it"},
  "maxtrackms": {"name": "Max buffer duration for track wait", "type": "int", "unit": "ms", "default": "20000",
    "sort": "bdac", "help": "Proceed immediately when this much data is buffered in any available track"},
  "maxwaittrackms": {"name": "Track wait timeout", "type": "int", "unit": "ms", "sort": "bdad",
    "default": "5000 (5s), or 120000 (2m) if waittrackcount is specifically set to a value",
    "help": "Give up and proceed regardless after this many milliseconds of waiting"}}},

"time_opts": {"type": "group", "name": "Timing options", "sort": "x",
  "help": "Control speed and the start/stop timing", "options": {
  "rate": {"name": "Playback rate", "type": "int", "default": "1", "sort": "ba",
    "help": "Multiplier for the playback speed rate, or 0 for unlimited"},
  "realtime": {"name": "Don't speed up output", "type": "bool", "format": "set_or_unset", "sort": "bb",
    "help": "If set to any value, removes the rate override to unlimited normally applied to push outputs"},
  "pushdelay": {"name": "Push delay", "type": "int", "unit": "s", "sort": "bg", "disable": ["realtime", "start"],
    "help": "Ensures the stream is always delayed by at least this many seconds. Internally overrides the \"realtime\" and \"start\" parameters"},
  "split": {"name": "Split interval", "type": "int", "unit": "s", "sort": "bh",
    "help": "Performs a gapless restart of the recording every this many seconds. Always aligns to the next keyframe after this duration, to ensure each recording is fully playable. When set to zero (the default) will not split at all."},
  "duration": {"name": "Duration of push", "type": "int", "unit": "s", "sort": "bi", "disable": ["stop", "stopunix"],
    "help": "How much media time to push, in seconds. Internally overrides the stop time(s)."},
  "stop": {"name": "Media timestamp to stop at", "type": "int", "unit": "s", "sort": "bk",
    "help": "Stop where the (internal) media time is at this timestamp"},
  "start": {"name": "Media timestamp to start from", "type": "int", "unit": "s", "sort": "bl",
    "help": "Start where the (internal) media time is at this timestamp"},
  "stopunix": {"name": "Time to stop at", "type": "unixtime", "unit": "s", "sort": "bm", "disable": ["stop"],
    "help": "Stop where the stream timestamp reaches this point in time"},
  "startunix": {"name": "Time to start from", "type": "unixtime", "unit": "s", "sort": "bn", "disable": ["start"],
    "help": "Start where the stream timestamp is at this point in time"}}},

"pls_opts": {"type": "group", "name": "Playlist writing options", "sort": "y",
  "help": "Control the writing of a playlist file when recording to a segmented format", "options": {
  "noendlist": {"name": "Don't end playlist", "type": "bool", "format": "set_or_unset", "sort": "bfa",
    "help": "If set, does not write #X-EXT-ENDLIST when finalizing the playlist on exit"},
  "m3u8": {"name": "Playlist path (relative to segments)", "type": "string", "sort": "apa",
    "help": "If set, will write a m3u8 playlist file for the segments to the given path (relative from the first segment path). When this parameter is used, at least one of the variables $segmentCounter or $currentMediaTime must be part of the segment path (to keep segments from overwriting each other). The \"Split interval\" parameter will default to 60 seconds when using this option."},
  "targetAge": {"name": "Playlist target age", "type": "int", "unit": "s", "sort": "apb",
    "help": "When writing a playlist, delete segment entries that are more than this many seconds old from the playlist (and, if possible, also delete said segments themselves). When set to 0 or left empty, does not delete."},
  "maxEntries": {"name": "Playlist max entries", "type": "int", "sort": "apc",
    "help": "When writing a playlist, delete oldest segment entries once this entry count has been reached (and, if possible, also delete said segments themselves). When set to 0 or left empty, does not delete."}}},

"misc_genopts": {"type": "group", "name": "Miscellaneous options", "sort": "z", "options": {
  "unmask": {"name": "Unmask tracks", "type": "bool", "format": "set_or_unset", "sort": "bc",
    "help": "If set to any value, removes any applied track masking before selecting tracks, acting as if no mask was applied at all"},
  "append": {"name": "Append to file", "type": "bool", "format": "set_or_unset", "sort": "bf",
    "help": "If set to any value, will (if possible) append to an existing file, rather than overwriting it"}}}
})json";

} // namespace

void Config::addOptionsFromCapabilities(const JSON::Value &capabilities) {
  for (const std::string_view group : {"required", "optional"}) {
    const bool optional = group == "optional";
    for (const auto &[name, entry] : capabilities[group].members()) {
      if (optional && name == "debug") continue;
      if (entry.isMember("short") && entry.isMember("option") && entry.isMember(optional ? "default" : "type"))
        addOption(name, optionFor(entry));
      else
        VESK_LOG(Fail, "Incomplete %s option: %s", group.data(), name.c_str());
    }
  }
}

void Config::addConnectorOptions(int port, JSON::Value &capabilities) {
  addOptional(capabilities, "port", "p", "uint", port, "TCP port", "TCP port to listen on");
  addOptional(capabilities, "interface", "i", "str", "0.0.0.0", "Interface", "Address of the interface to listen on");
  addBasicConnectorOptions(capabilities);
}

void Config::addBasicConnectorOptions(JSON::Value &capabilities) {
  addOptional(capabilities, "username", "u", "str", "root", "Username",
              "Username to drop privileges to - default if unprovided means do not drop privileges");
  addOptionsFromCapabilities(capabilities);
  addOption("json", R"({"long": "json", "short": "j", "value": [0],
                        "help": "Output connector info in JSON format, then exit."})");
}

void Config::addStandardPushCapabilities(JSON::Value &capabilities) {
  struct PushParameters : JSON::Value {
    PushParameters() : Value(JSON::parse, kPushParameters) {}
  };
  capabilities["push_parameters"].extend(immortal<PushParameters>());
}

} // namespace Util
