// Which handlers a trigger has, and which of them apply to a stream.
#include "connector/triggers.h"

#include "base/log.h"
#include "base/util.h"
#include "connector/name_list.h"
#include "connector/stream_config.h"
#include "ipc/page_names.h"
#include "ipc/shared_memory.h"

#include <optional>

namespace Triggers {
namespace {

bool matches(std::string_view entry, const std::string &stream) {
  if (entry == stream || entry == std::string_view(stream).substr(0, stream.find_first_of("+ "))) return true;
  return entry.starts_with('#') && Util::streamTags(stream).contains(std::string(entry.substr(1)));
}

/// The last entry that matches decides. Without one, only a list that includes nothing lets the stream through.
bool selects(const std::vector<std::string> &filters, const std::string &stream) {
  std::optional<bool> verdict;
  bool exclusionsOnly = true;
  for (const std::string_view filter : filters) {
    if (filter == "!") break;
    const bool excludes = filter.starts_with('!');
    exclusionsOnly &= excludes;
    if (matches(filter.substr(excludes), stream)) verdict = !excludes;
  }
  return verdict.value_or(exclusionsOnly);
}

Firing firingNow() {
  const uint64_t now = Util::unixMS();
  return {Util::generateUUID(), std::to_string(now), Util::getDateString(now / 1000)};
}

} // namespace

bool shouldTrigger(const std::string &type, const std::string &streamName, const ParamCheck &paramCheck) {
  std::string response;
  return doTrigger(type, "", streamName, true, response, paramCheck);
}

bool doTrigger(const std::string &type, const std::string &payload, const std::string &streamName) {
  std::string response;
  return doTrigger(type, payload, streamName, false, response);
}

bool doTrigger(const std::string &type, const std::string &payload, const std::string &streamName, bool dryRun,
               std::string &response, const ParamCheck &paramCheck) {
  const IPC::sharedPage page(IPC::PageName::triggers(type), 0, false, false);
  if (!page) {
    VESK_LOG(VeryHigh, "No triggers for %s found", type.c_str());
    return false;
  }
  Util::RelAccX table(page.mapped, false);
  if (!table.isReady()) {
    VESK_LOG(Warn, "No triggers for %s: list not ready", type.c_str());
    return false;
  }
  const Firing firing = dryRun ? Firing() : firingNow();
  bool allAgree = true;
  for (uint64_t record = table.getDeleted(); record < table.getEndPos(); ++record) {
    const auto text = [&](const char *field) { return table.getFieldAccX(field).string(record); };
    if (!streamName.empty() && !selects(Util::readNameList(table, "streams", record), streamName)) continue;
    if (paramCheck && !paramCheck(text("params").c_str())) continue;
    VESK_LOG(VeryHigh, "%s trigger handled by %s", type.c_str(), Util::maskSecrets(text("url")).c_str());
    if (dryRun) return true;

    const auto blocking = static_cast<uint8_t>(table.getInt("sync", record));
    const std::string defaultAnswer = text("default").empty() ? "true" : text("default");
    const std::string answer = handleTrigger(type, text("url"), payload, blocking, defaultAnswer, firing);
    if (blocking) response = answer;
    allAgree &= Util::stringToBool(answer);
  }
  return !dryRun && allAgree;
}

} // namespace Triggers
