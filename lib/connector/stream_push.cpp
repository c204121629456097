// Choosing and starting the output program for a push target.
#include "connector/stream_start.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/util.h"
#include "connector/procs.h"
#include "connector/stream_config.h"
#include "connector/stream_names.h"
#include "connector/triggers.h"
#include "connector/writer_list.h"
#include "ipc/page_names.h"
#include "net/url.h"

#include <algorithm>
#include <unistd.h>

namespace Util {

namespace {

/// Also takes the prefix off the target.
const JSON::Value *connectorByPrefix(const JSON::Value &connectors, std::string &target) {
  const size_t colon = target.find(':');
  if (!colon || colon == std::string::npos || target.compare(colon, 3, "://") == 0) return nullptr;
  const std::string prefix = lowerCased(target.substr(0, colon));
  VESK_LOG(Medium, "Checking prefix %s", prefix.c_str());
  for (const auto &[key, connector] : connectors.members()) {
    if (!equalsIgnoreCase(key, prefix)) continue;
    VESK_LOG(Medium, "Prefix %s found", prefix.c_str());
    target.erase(0, colon + 1);
    return &connector;
  }
  return nullptr;
}

/// Whether a file can be written to that remote target, by a writer program or by the server itself.
bool hasWriter(const HTTP::URL &target) {
  if (target.isLocalPath()) return false;
  if (findWriterProgram(target.protocol)) return true;
  const JSON::Value internal = KXSCShmReader(IPC::PageName::capabilities).getMember("internal_writers").asJSON();
  return std::ranges::count(internal.elements(), target.protocol, &JSON::Value::asStringRef) > 0;
}

bool matchesPushUrl(std::string_view compared, std::string_view pattern, const std::string &target) {
  const size_t star = pattern.find('*');
  const std::string_view front = pattern.substr(0, star);
  const std::string_view back = star == std::string_view::npos ? pattern : pattern.substr(star + 1);
  if (!compared.ends_with(back)) return false;
  return compared.starts_with(front) || (front == "/" && !back.empty() && hasWriter(target));
}

const JSON::Value *connectorByPattern(const JSON::Value &connectors, const std::string &target) {
  for (const auto &[key, connector] : connectors.members()) {
    for (const JSON::Value &pushUrl : connector["push_urls"].elements()) {
      std::string_view pattern = pushUrl.asStringRef();
      const bool cutsAtFirstQuery = pattern.ends_with('?');
      pattern.remove_suffix(cutsAtFirstQuery);
      const std::string compared = target.substr(0, cutsAtFirstQuery ? target.find('?') : target.rfind('?'));
      VESK_LOG(Medium, "Checking output %s: %s (%s)", key.c_str(), connector["name"].c_str(),
               maskSecrets(compared).c_str());
      if (matchesPushUrl(compared, pattern, target)) return &connector;
    }
  }
  return nullptr;
}

} // namespace

pid_t startPush(const std::string &streamName, std::string &target, int debugLevel) {
  if (Triggers::shouldTrigger("PUSH_OUT_START", streamName)) {
    Triggers::doTrigger("PUSH_OUT_START", streamName + '\n' + target, streamName, false, target);
  }
  if (target.empty()) {
    VESK_LOG(Info, "Aborting push of stream %s - target is empty", streamName.c_str());
    return 0;
  }
  const Environment variables{{"VEK_ORIG_TARGET", target}};
  if (!substituteLocation(target, streamName)) return 0;
  const auto connectors = getCapabilityList("connectors");
  if (!connectors) return 0;
  const JSON::Value *connector = connectorByPrefix(*connectors, target);
  if (!connector) connector = connectorByPattern(*connectors, target);
  if (!connector) {
    VESK_LOG(Fail, "No output found for target %s, aborting push.", maskSecrets(target).c_str());
    return 0;
  }

  const std::string program = getMyPath() + "VeskOut" + (*connector)["name"].asString();
  VESK_LOG(Info, "Pushing %s to %s through %s", streamName.c_str(), maskSecrets(target).c_str(), program.c_str());
  std::deque<std::string> words{program, "--stream", streamName, target};
  if (debugLevel < 0) debugLevel = static_cast<int>(printDebugLevel);
  if (debugLevel != static_cast<int>(LogLevel::Info)) words.insert(words.end(), {"-g", std::to_string(debugLevel)});
  int errors = STDERR_FILENO;
  return Procs::StartPiped(words, nullptr, nullptr, &errors, variables);
}

} // namespace Util
