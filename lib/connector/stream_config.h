// What the server driver and a stream controller publish for the connectors: settings, capabilities, tags and keys.
//
// Nothing here fails: a page that is not there gives the not-found answer.
#pragma once

#include "base/json.h"
#include "connector/stream_state.h"
#include "ipc/rel_acc_x.h"
#include "stream/kxsc_scan.h"

#include <optional>
#include <set>

namespace Util {

/// Holds a page whose table carries one packed object. The views it gives are valid as long as it lives.
class KXSCShmReader {
public:
  /// A missing page is waited for no longer than `waitMs`.
  explicit KXSCShmReader(const std::string &pageName, uint64_t waitMs = 40);
  KXSCShmReader(const KXSCShmReader &) = delete;
  KXSCShmReader &operator=(const KXSCShmReader &) = delete;

  KXSC::Scan getScan() const;
  /// The packed bytes themselves; empty when the page is missing.
  std::string_view getPacked() const;
  KXSC::Scan getMember(std::string_view name) const { return getScan().getMember(name); }

private:
  IPC::sharedPage page;
  RelAccX table;
};

/// An integer or a string; null, after a log line, when there is no such setting. Whoever boots the server writes the
/// settings before it starts a connector, so a missing page is not waited for.
JSON::Value getGlobalConfig(const std::string &name);

/// A member of the server's capabilities, such as "inputs" or "connectors"; nothing, after a log line, without it.
std::optional<JSON::Value> getCapabilityList(std::string_view name);

/// The configuration of the stream's base name; null when it has none.
JSON::Value getStreamConfig(const std::string &streamName);

std::set<std::string> streamTags(const std::string &streamName);

/// A pattern is a name, "base+" for all its wildcard streams, "#tag", or a text with one "*".
bool streamMatches(const std::string &streamName, const std::string &pattern);

/// Replaces a known stream key by the name of its stream.
bool checkStreamKey(std::string &key);

/// Sends one command to the stream controller, without waiting for an answer.
void sendUDPApi(const JSON::Value &command);

} // namespace Util
