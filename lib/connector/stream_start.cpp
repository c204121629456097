#include "connector/stream_start.h"

#include "base/environment.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/threads.h"
#include "base/util.h"
#include "connector/handover.h"
#include "connector/stream_config.h"
#include "connector/stream_names.h"
#include "connector/triggers.h"

#include <algorithm>

namespace Util {

namespace {

using Overrides = std::map<std::string, std::string>;
using Words = std::deque<std::string>;

constexpr uint64_t kLongestWaitMs = 239 * 250;
constexpr int64_t kPrefixPriority = 99;
constexpr const char *kOriginalSourceVariable = "VESK_ORIGINAL_SOURCE";

void waitOutTransition(const std::string &streamName, bool provider, bool throughBoot) {
  waitForStreamStatus(streamName, kLongestWaitMs, [=](uint8_t state) {
    return state == STREAM_OFFLINE || state == STREAM_READY || (state == STREAM_WAIT && provider) ||
           (state == STREAM_BOOT && throughBoot);
  });
}

/// Empty when the stream may not or cannot be started.
std::string configuredSource(const std::string &streamName, const JSON::Value &config) {
  if (config.isMember("hardlimit_active")) return "";
  const std::string base = baseStreamName(streamName);
  if (Triggers::shouldTrigger("STREAM_LOAD", base) && !Triggers::doTrigger("STREAM_LOAD", streamName, base)) return "";
  std::string source;
  if (Triggers::shouldTrigger("STREAM_SOURCE", base))
    Triggers::doTrigger("STREAM_SOURCE", streamName, base, false, source);
  if (source.empty()) source = config["source"].asStringRef();
  if (source.empty()) {
    VESK_LOG(Medium, "Stream %s not configured, no source manually given, cannot start", streamName.c_str());
  }
  return source;
}

/// False when the process has one already.
bool recordOriginalSource(const std::string &source) {
  const std::lock_guard lock(environmentMutex());
  if (getEnv(kOriginalSourceVariable)) return false;
  setEnv(kOriginalSourceVariable, source);
  return true;
}

Words inputArguments(const JSON::Value &input, const JSON::Value &config, const Overrides &overrides) {
  const std::string program = input.isMember("exec") ? input["exec"].asString() : "VeskIn" + input["name"].asString();
  Words words{getMyPath() + program};
  optionsToArguments(config, input, words, overrides);
  if (const uint32_t level = printDebugLevel;
      level != static_cast<uint32_t>(LogLevel::Info) && !config.isMember("debug")) {
    words.insert(words.end(), {"--debug", std::to_string(level)});
  }
  return words;
}

bool runInput(ConnectorThreadEntry entry, const Words &words, const std::string &streamName, bool wait) {
  const auto ended = std::make_shared<std::atomic<bool>>(false);
  const bool started = startThread([entry, words, ended] {
    runConnectorMain(entry, words);
    *ended = true;
    announceStreamChange();
  });
  if (!started || !wait) return started;
  waitForStreamChange(kLongestWaitMs, [&] { return *ended || streamAlive(streamName); });
  return streamAlive(streamName);
}

bool hasNamePrefix(std::string_view source, const JSON::Value &input) {
  const std::string prefix = input["name"].asString() + ':';
  return input.isMember("name") && prefix.size() < source.size() &&
         equalsIgnoreCase(source.substr(0, prefix.size()), prefix);
}

bool matchesSource(std::string_view source, const JSON::Value &patterns) {
  const auto fits = [source](const JSON::Value &pattern) { return matchesWildcard(source, pattern.asString()); };
  return patterns.isArray() ? std::ranges::any_of(patterns.elements(), fits) : !patterns.isNull() && fits(patterns);
}

void appendOption(const JSON::Value &description, const JSON::Value &value, Words &words) {
  const std::string flag = description["option"].asString();
  const std::string &type = description["type"].asStringRef();
  if (!description.isMember("type")) {
    if (value) words.push_back(flag);
  } else if (type == "inputlist" && value.isArray()) {
    for (const JSON::Value &element : value.elements()) words.insert(words.end(), {flag, element.asString()});
  } else {
    const bool isInteger = type == "uint" || type == "int" || type == "debug";
    words.insert(words.end(), {flag, isInteger ? std::to_string(value.asInt()) : value.asString()});
  }
}

} // namespace

bool startInput(std::string streamName, std::string source, bool, bool provider, const Overrides &overrides,
                pid_t *pid) {
  sanitizeName(streamName);
  if (!checkStreamNameLength(streamName)) return false;
  waitOutTransition(streamName, provider, overrides.contains("throughboot"));
  if (streamAlive(streamName) && !overrides.contains("alwaysStart")) {
    VESK_LOG(Medium, "Stream %s already active; continuing", streamName.c_str());
    return true;
  }
  // An input started now would outlive the stop of the server.
  if (stopRequested()) return false;

  const JSON::Value config = getStreamConfig(streamName);
  if (!config) VESK_LOG(High, "Stream %s not configured - attempting to ignore", streamName.c_str());
  if (source.empty()) source = configuredSource(streamName, config);
  if (source.empty()) return false;
  const bool recordedSource = recordOriginalSource(source);
  if (!substituteLocation(source, streamName)) return false;
  const JSON::Value input = getInputBySource(source, provider);
  if (input.isNull()) return false;

  if (provider) setEnv("VESKPROVIDER", "1");
  const ConnectorThreadEntry entry = getConnectorThreadEntry(input["name"].asString());
  if (!entry) {
    VESK_LOG(Fail, "No threaded input entry registered for: %s", input["name"].c_str());
    if (recordedSource) unsetEnv(kOriginalSourceVariable);
    return false;
  }
  Words words = inputArguments(input, config, overrides);
  words.insert(words.end(), {"-s", streamName, source});
  if (pid) *pid = 0;
  return runInput(entry, words, streamName, !overrides.contains("dontWaitForStream"));
}

JSON::Value getInputBySource(const std::string &source, bool provider) {
  const auto inputs = getCapabilityList("inputs");
  if (!inputs) return {};
  const std::string bare = source.substr(0, source.find('?'));
  const JSON::Value *chosen = nullptr;
  int64_t bestPriority = -1;
  bool needsProvider = false;
  const auto consider = [&](const JSON::Value &input, int64_t priority) {
    if (input.isMember("non-provider") && !provider) {
      needsProvider = true;
    } else {
      chosen = &input;
      bestPriority = priority;
    }
  };
  for (JSON::ConstIter input(*inputs); input; ++input) {
    if (hasNamePrefix(bare, *input)) consider(*input, kPrefixPriority);
    const int64_t priority = (*input)["priority"].asInt();
    if (priority > bestPriority && matchesSource(bare, (*input)["source_match"])) consider(*input, priority);
  }
  if (chosen) {
    VESK_LOG(Medium, "Matched input: %s (%s)", (*chosen)["name"].c_str(), maskSecrets(bare).c_str());
    return *chosen;
  }
  if (needsProvider) {
    VESK_LOG(Info, "Not a media provider for input: %s", maskSecrets(bare).c_str());
  } else {
    VESK_LOG(Fail, "No compatible input found for: %s", maskSecrets(bare).c_str());
  }
  return {};
}

void optionsToArguments(const JSON::Value &config, const JSON::Value &capabilities, Words &words,
                        const Overrides &overrides) {
  for (const std::string_view group : {"required", "optional", "internal"}) {
    for (const auto &[name, description] : capabilities[group].members()) {
      if (!description.isMember("option")) continue;
      if (const auto overridden = overrides.find(name); overridden != overrides.end()) {
        appendOption(description, overridden->second, words);
      } else if (group != "internal" && config.isMember(name)) {
        appendOption(description, config[name], words);
      }
    }
  }
}

} // namespace Util
