/*
 * Holds a process-wide table of connector mains, guarded by a mutex, and per-thread slots for a
 * connection and the main to run next. The slots need no lock, because a hand-over stays on its
 * thread. One connector fills them and returns, and the loop that started it then calls the next
 * main from here.
 */
#include "connector/handover.h"

#include "base/immortal.h"
#include "connector/procs.h"

#include <map>
#include <mutex>
#include <utility>

namespace Util {
namespace {

struct Connectors {
  std::mutex connectorEntriesMtx;
  std::map<std::string, ConnectorThreadEntry> connectorEntries;
};

thread_local Socket::Connection threadConn;
thread_local ConnectorThreadEntry pendingEntry = nullptr;
thread_local std::deque<std::string> pendingArgs;

} // namespace

void registerConnectorThreadEntry(const std::string &name, ConnectorThreadEntry entry) {
  Connectors &all = immortal<Connectors>();
  const std::lock_guard lock(all.connectorEntriesMtx);
  all.connectorEntries[name] = entry;
}

ConnectorThreadEntry getConnectorThreadEntry(const std::string &name) {
  Connectors &all = immortal<Connectors>();
  const std::lock_guard lock(all.connectorEntriesMtx);
  const auto found = all.connectorEntries.find(name);
  return found == all.connectorEntries.end() ? nullptr : found->second;
}

void setThreadConn(Socket::Connection &&connection) { threadConn = std::move(connection); }

Socket::Connection getThreadConn() { return threadConn; }

Socket::Connection takeThreadConn() { return std::move(threadConn); }

void setPendingReentry(ConnectorThreadEntry entry, const std::deque<std::string> &args) {
  pendingEntry = entry;
  pendingArgs = args;
}

bool hasPendingReentry() { return pendingEntry != nullptr; }

void threadedExecvReenter() {
  // Both slots are emptied before the main runs. Clearing them afterwards would erase the
  // hand-over that this main may have filed itself.
  if (pendingEntry) runConnectorMain(std::exchange(pendingEntry, nullptr), std::exchange(pendingArgs, {}));
}

int runConnectorMain(ConnectorThreadEntry entry, std::deque<std::string> args) {
  // `args` and the temporary vector both live until `entry` returns.
  return entry(static_cast<int>(args.size()), argumentVector(args).data());
}

} // namespace Util
