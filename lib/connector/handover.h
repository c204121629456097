// Connector mains by name, and the hand-over of a client from one to another on the same thread.
//
// The current connector files its connection and the target's main and arguments, and ends its run loop. Whoever
// started it then runs `while (hasPendingReentry()) threadedExecvReenter();`.
#pragma once

#include "net/socket.h"

#include <deque>
#include <string>

namespace Util {

using ConnectorThreadEntry = int (*)(int argc, char **argv);

/// Replaces an earlier entry of that name.
void registerConnectorThreadEntry(const std::string &name, ConnectorThreadEntry entry);
/// Null for an unknown name.
ConnectorThreadEntry getConnectorThreadEntry(const std::string &name);

/// Moves a connection into the calling thread's slot, which holds it until the next call or the thread's end.
void setThreadConn(Socket::Connection &&connection);
/// A copy of the connection in the slot.
Socket::Connection getThreadConn();
/// The connection itself, which needs no second descriptor.
Socket::Connection takeThreadConn();

/// A null entry takes back what was pending.
void setPendingReentry(ConnectorThreadEntry entry, const std::deque<std::string> &args);
bool hasPendingReentry();
/// Runs the pending main, if there is one. That main may leave another one pending.
void threadedExecvReenter();

/// Calls a connector main with an argument vector made of `args`, and returns its result.
int runConnectorMain(ConnectorThreadEntry entry, std::deque<std::string> args);

} // namespace Util
