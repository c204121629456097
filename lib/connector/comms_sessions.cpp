// Connection records, and the sessions that they are grouped in.
#include "connector/comms.h"

#include "base/digest.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/timing.h"
#include "connector/stream_config.h"
#include "ipc/page_names.h"
#include "net/socket_address.h"

#include <optional>

namespace Comms {

using namespace Util::FieldType;

std::atomic<uint8_t> sessionViewerMode = 14, sessionInputMode = 15, sessionOutputMode = 15, sessionUnspecifiedMode = 0;
std::atomic<uint8_t> sessionStreamInfoMode = 1;
std::atomic<uint8_t> tknMode = 15;

namespace {

constexpr uint64_t kSessionPageSize = 1024 * 1024;
constexpr uint64_t kStatisticsPageSize = 16 * 1024 * 1024;
constexpr uint32_t kHostSize = 16;
constexpr uint64_t kConfigLifetimeMs = 5000;

enum ModeBit : uint8_t { ByProtocol = 1, ByToken = 2, ByAddress = 4, ByStream = 8 };
enum StreamInfoMode : uint8_t { AsOutput = 2, NotAtAll = 3, AsUnspecified = 4 };

constexpr std::pair<const char *, std::atomic<uint8_t> *> kModeSettings[] = {
    {"sessionViewerMode", &sessionViewerMode},         {"sessionInputMode", &sessionInputMode},
    {"sessionOutputMode", &sessionOutputMode},         {"sessionUnspecifiedMode", &sessionUnspecifiedMode},
    {"sessionStreamInfoMode", &sessionStreamInfoMode}, {"tknMode", &tknMode}};

struct SessionKind {
  const char *prefix;
  uint8_t mode;
};

/// Nothing for a connection that is not counted.
std::optional<SessionKind> sessionKind(const std::string &protocol) {
  const uint8_t infoMode = protocol == "HTTP" ? sessionStreamInfoMode.load() : 0;
  if (protocol.starts_with("INPUT:")) return {{"I", sessionInputMode}};
  if (protocol.starts_with("OUTPUT:") || infoMode == AsOutput) return {{"O", sessionOutputMode}};
  if (infoMode == AsUnspecified) return {{"U", sessionUnspecifiedMode}};
  if (infoMode == NotAtAll) return std::nullopt;
  return {{"", sessionViewerMode}};
}

std::string printableAddress(const std::string &address) {
  std::string text;
  Socket::hostBytesToStr(address.data(), address.size(), text);
  return text;
}

} // namespace

void sessionConfigCache(uint64_t bootMs) {
  static std::atomic<uint64_t> refreshedAt = 0;
  if (!bootMs) bootMs = Util::bootMS();
  if (bootMs <= refreshedAt + kConfigLifetimeMs) return;
  VESK_LOG(VeryHigh, "Updating session config");
  for (const auto &[name, mode] : kModeSettings) {
    if (const JSON::Value value = Util::getGlobalConfig(name); !value.isNull())
      *mode = static_cast<uint8_t>(value.asInt());
  }
  refreshedAt = bootMs;
}

std::string Connections::generateSession(const std::string &stream, const std::string &address,
                                         const std::string &token, const std::string &protocol, uint8_t mode) {
  std::string key, description;
  const auto use = [&](ModeBit bit, const std::string &value, const char *label, const std::string &shown) {
    if (!(mode & bit)) return;
    key += value;
    description += label + (" '" + shown + "'");
  };
  use(ByStream, stream, " stream name", stream);
  use(ByAddress, address, " IP", printableAddress(address));
  // A token is a credential.
  use(ByToken, token, " session token", token.empty() ? "" : Util::kMasked);
  use(ByProtocol, protocol, " protocol", protocol);
  VESK_LOG(VeryHigh, "Generating session id based on%s", description.c_str());
  return Secure::sha256(key);
}

void Connections::reload(const std::string &id, bool asMaster, bool reIssue) {
  attachToSession(id, asMaster ? Role::Master : Role::Member, reIssue);
}

void Connections::reload(const std::string &streamName, const std::string &address, const std::string &token,
                         const std::string &protocol, const std::string &, bool asMaster, bool reIssue) {
  tkn = token;
  const auto kind = sessionKind(protocol);
  if (!kind) return;
  sessionId = kind->prefix + generateSession(streamName, address, token, protocol, kind->mode);
  if (!asMaster && IPC::sharedPage::isRegistered(IPC::PageName::session(sessionId))) {
    VESK_LOG(Info, "Connecting to existing session %s", sessionId.c_str());
  } else if (!asMaster) {
    VESK_LOG(Info, "Booting new session %s", sessionId.c_str());
  }
  attachToSession(sessionId, asMaster ? Role::Master : Role::Peer, reIssue);
  if (!holdsRecord()) return;
  setConnector(protocol);
  setHost(address);
  setStream(streamName);
  VESK_LOG(VeryHigh, "Reloading connection. Claimed record %zu", index);
}

void Connections::attachToSession(const std::string &id, Role newRole, bool reIssue) {
  attach(IPC::PageName::session(id), IPC::SemaphoreName::session(id), kSessionPageSize, newRole, reIssue);
}

void Connections::setExit() {
  if (isMaster()) table.setExit();
}

bool Connections::hasConnector(size_t record, const std::string &name) const {
  const std::string list = ',' + connector.string(record) + ',';
  return name.find(',') == std::string::npos && list.find(',' + name + ',') != std::string::npos;
}

std::string Connections::hostOf(const char *bytes) {
  return bytes ? IPC::loadBytes(bytes, kHostSize) : std::string(kHostSize, '\0');
}

struct Connections::Column {
  const char *name;
  Util::FieldAccX Connections::*accessor;
  uint8_t type = UInt64;
  uint32_t size = 0;
};

const Connections::Column Connections::kColumns[] = {
    {"now", &Connections::now},
    {"time", &Connections::time},
    {"lastsecond", &Connections::lastSecond},
    {"down", &Connections::down},
    {"up", &Connections::up},
    {"host", &Connections::host, Raw, kHostSize},
    {"stream", &Connections::stream, String, 100},
    {"connector", &Connections::connector, String, 20},
    {"pktcount", &Connections::packets},
    {"pktloss", &Connections::packetsLost},
    {"pktretrans", &Connections::packetsResent},
};

void Connections::addFields() {
  Comms::addFields();
  for (const Column &column : kColumns) table.addField(column.name, column.type, column.size);
}

void Connections::nullFields() {
  Comms::nullFields();
  for (const Column &column : kColumns) {
    if (column.type == UInt64) {
      write(this->*column.accessor, 0);
    } else {
      write(this->*column.accessor, std::string(column.size, '\0'));
    }
  }
}

void Connections::fieldAccess() {
  Comms::fieldAccess();
  for (const Column &column : kColumns) this->*column.accessor = table.getFieldAccX(column.name);
}

void Sessions::reload(bool asMaster, bool reIssue) {
  attach(IPC::PageName::statistics, IPC::SemaphoreName::statistics, kStatisticsPageSize,
         asMaster ? Role::Master : Role::Member, reIssue);
}

bool Sessions::sessIdExists(const std::string &id) const {
  for (size_t record = 0; record < recordCount(); ++record) {
    if (inUse(status.uint(record)) && sessId.string(record) == id && ownerRuns(record)) return true;
  }
  return false;
}

void Sessions::addFields() {
  Connections::addFields();
  table.addField("tags", String, 512);
  table.addField("sessid", String, 80);
}

void Sessions::nullFields() {
  Connections::nullFields();
  setSessId("");
  setTags("");
}

void Sessions::fieldAccess() {
  Connections::fieldAccess();
  tags = table.getFieldAccX("tags");
  sessId = table.getFieldAccX("sessid");
}

} // namespace Comms
