// Named events that the server reports to outside handlers: HTTP endpoints and executables. The handlers of each
// type are listed in a page that whoever configures the server writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Triggers {

/// Decides from a handler's "params" whether it applies.
using ParamCheck = std::function<bool(const char *params)>;

/// Whether any handler would run.
bool shouldTrigger(const std::string &type, const std::string &streamName = "", const ParamCheck &paramCheck = {});

/// Runs the handlers that apply to the stream. True when none of their answers is a "no"; false without a list.
bool doTrigger(const std::string &type, const std::string &payload = "", const std::string &streamName = "");
/// `response` gets the answer of the last blocking handler. A dry run is `shouldTrigger`.
bool doTrigger(const std::string &type, const std::string &payload, const std::string &streamName, bool dryRun,
               std::string &response, const ParamCheck &paramCheck = {});

/// What the handlers of one `doTrigger` have in common.
struct Firing {
  std::string uuid;
  std::string unixMillis;
  std::string date;
  /// An executable is asked to end after 10/15 of this time, and killed after 14/15.
  uint64_t limitMs = 15'000;
};

/// Runs one handler, a URL or an executable. Its answer, or `defaultAnswer` when it fails or is not blocking.
std::string handleTrigger(const std::string &type, const std::string &handler, const std::string &payload, int blocking,
                          const std::string &defaultAnswer, const Firing &firing = {});

/// Reports one run, begun at `startMs` on the boot clock, to the controller.
void submitTriggerStat(const std::string &type, uint64_t startMs, bool ok);

} // namespace Triggers
