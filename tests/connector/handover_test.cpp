#include "connector/handover.h"
#include "support/network.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

/// Sends its first argument, and hands the connection and the other arguments over to itself.
int relayMain(int argc, char **argv) {
  EXPECT_EQ(argv[argc], nullptr);
  EXPECT_FALSE(Util::hasPendingReentry());
  Socket::Connection client = Util::getThreadConn();
  if (argc > 1) Util::setPendingReentry(relayMain, {argv + 1, argv + argc});
  client.SendNow(argv[0]);
  if (argc > 1) Util::setThreadConn(std::move(client));
  return 0;
}

TEST(Handover, AConnectionPassesFromMainToMainAndEndsWithTheThread) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const Util::UniqueFd client(ends[0]);
  // Entries stay registered for the life of the process, so each run of the test takes a name of its own.
  static int runs = 0;
  const std::string name = "Relay" + std::to_string(++runs);
  EXPECT_EQ(Util::getConnectorThreadEntry(name), nullptr);
  Util::registerConnectorThreadEntry(name, relayMain);
  const std::jthread thread([&] {
    Util::threadedExecvReenter();
    Util::setThreadConn(Socket::Connection(ends[1]));
    Util::setPendingReentry(Util::getConnectorThreadEntry(name), {"a", "b", "c"});
    int calls = 0;
    for (; Util::hasPendingReentry(); ++calls) Util::threadedExecvReenter();
    EXPECT_EQ(calls, 3);
  });
  EXPECT_EQ(Testing::receiveUntil(client.get()), "abc");
  EXPECT_FALSE(Util::getThreadConn());
}

} // namespace
