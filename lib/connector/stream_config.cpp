#include "connector/stream_config.h"

#include "base/log.h"
#include "base/strings.h"
#include "connector/stream_names.h"
#include "ipc/page_names.h"
#include "net/udp.h"
#include "net/url.h"

namespace Util {

namespace {

constexpr std::string_view kPackedField = "kxsc_data";

/// The table of a page that may well be missing.
struct PublishedTable {
  explicit PublishedTable(const std::string &pageName) : page(pageName, 0, false, false), table(page.mapped) {}

  /// From the first record whose `keyField` holds `key`.
  std::optional<std::string> lookUp(std::string_view keyField, const std::string &key, std::string_view field) const {
    for (uint64_t record = table.getDeleted(); table.isReady() && record < table.getEndPos(); ++record) {
      if (table.getString(keyField, record) == key) return table.getString(field, record);
    }
    return std::nullopt;
  }

  const IPC::sharedPage page;
  const RelAccX table;
};

} // namespace

KXSCShmReader::KXSCShmReader(const std::string &pageName, uint64_t waitMs) {
  if (page.await(pageName, waitMs)) table = RelAccX(page.mapped);
}

KXSC::Scan KXSCShmReader::getScan() const { return {table.getPointer(kPackedField), table.getSize(kPackedField)}; }

std::string_view KXSCShmReader::getPacked() const {
  const char *data = table.getPointer(kPackedField);
  return data ? std::string_view(data, table.getSize(kPackedField)) : std::string_view();
}

JSON::Value getGlobalConfig(const std::string &name) {
  const PublishedTable settings(IPC::PageName::globalConfig);
  const RelAccX::Field field = settings.table.getFieldData(name);
  if (!settings.page) {
    VESK_LOG(Fail, "Could not open global configuration options to read setting for '%s'", name.c_str());
  } else if (!settings.table.isReady()) {
    VESK_LOG(Fail, "Global configuration options not ready; cannot read setting for '%s'", name.c_str());
  } else if (field.isInteger()) {
    return settings.table.getInt(field);
  } else if (field.kind() == FieldKind::String || field.kind() == FieldKind::Raw) {
    return settings.table.isRecordAvailable(0) ? settings.table.getString(field) : "";
  } else {
    VESK_LOG(Fail, "Global configuration setting for '%s' is not an implemented datatype!", name.c_str());
  }
  return {};
}

std::optional<JSON::Value> getCapabilityList(std::string_view name) {
  const KXSCShmReader capabilities(IPC::PageName::capabilities);
  if (const KXSC::Scan list = capabilities.getMember(name)) return list.asJSON();
  VESK_LOG(Fail, "Capabilities not available, aborting! Is VeskController running?");
  return std::nullopt;
}

JSON::Value getStreamConfig(const std::string &streamName) {
  if (!checkStreamNameLength(streamName)) return {};
  const std::string base = baseStreamName(streamName);
  // Most hosts have no stream controller, and a viewer must not wait for one.
  const KXSCShmReader reader(IPC::PageName::streamConfig(base), 0);
  if (const KXSC::Scan config = reader.getScan()) return config.asJSON();
  if (getGlobalConfig("defaultStream")) {
    VESK_LOG(Info, "Could not get stream '%s' config, not emitting WARN message because fallback is configured",
             base.c_str());
  } else {
    VESK_LOG(Warn, "Could not get stream '%s' config!", base.c_str());
  }
  return {};
}

std::set<std::string> streamTags(const std::string &streamName) {
  const PublishedTable states(IPC::PageName::streamStates);
  std::set<std::string> tags;
  if (const auto listed = states.lookUp("stream", streamName, "tags")) {
    std::deque<std::string> pieces;
    splitString(*listed, ' ', pieces);
    tags.insert(pieces.begin(), pieces.end());
    tags.erase("");
  } else if (states.table.isReady()) {
    const JSON::Value config = getStreamConfig(streamName);
    for (const JSON::Value &tag : config["tags"].elements()) tags.insert(tag.asStringRef());
  }
  return tags;
}

bool streamMatches(const std::string &streamName, const std::string &pattern) {
  if (streamName == pattern) return true;
  if (pattern.ends_with('+')) return streamName.starts_with(pattern);
  if (pattern.starts_with('#')) return streamTags(streamName).contains(pattern.substr(1));
  return matchesWildcard(streamName, pattern);
}

bool checkStreamKey(std::string &key) {
  const auto stream = PublishedTable(IPC::PageName::streamKeys).lookUp("key", key, "stream");
  if (stream) key = *stream;
  return stream.has_value();
}

void sendUDPApi(const JSON::Value &command) {
  const HTTP::URL controller(getGlobalConfig("udpApi").asString());
  if (controller.protocol != "udp") {
    VESK_LOG(Fail, "Local UDP API address not defined; can't send command to VeskController!");
    return;
  }
  Socket::UDPConnection(Socket::Address(controller), Socket::Address()).SendNow(command.toString());
}

} // namespace Util
