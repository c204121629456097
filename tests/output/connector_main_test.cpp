#include "base/threads.h"
#include "connector/handover.h"
#include "connector_main.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

namespace {

void declareBasics(Util::Config *config, JSON::Value &capa) { config->addBasicConnectorOptions(capa); }

/// Whether each run of `note` on this thread found itself stopped at its start.
thread_local std::vector<bool> startedStopped;

int note(int argc, char **argv) {
  return Vesk::connectorMain(argc, argv, declareBasics, [](Util::Config &, JSON::Value &) {
    startedStopped.push_back(!Util::ThreadActivity::is_active);
    return 0;
  });
}

int stopAndHandOver(int argc, char **argv) {
  return Vesk::connectorMain(argc, argv, declareBasics, [](Util::Config &, JSON::Value &) {
    Util::stopThread(Util::getPid());
    Util::setPendingReentry(note, {"Note"});
    return 0;
  });
}

int failBeforeTakingTheClient(int argc, char **argv) {
  return Vesk::connectorMain(argc, argv, declareBasics,
                             [](Util::Config &, JSON::Value &) -> int { throw std::runtime_error("no stream"); });
}

TEST(ConnectorMain, AStopReachesTheMainThatTakesTheClientOverButNoLaterRun) {
  std::thread([] {
    Util::runConnectorMain(stopAndHandOver, {"Stopper"});
    while (Util::hasPendingReentry()) Util::threadedExecvReenter();
    Util::runConnectorMain(note, {"Note"});
    EXPECT_EQ(startedStopped, (std::vector<bool>{true, false}));
  }).join();
}

TEST(ConnectorMain, AHostThatRunsAnotherMainInsteadOfTheHandOverEndsTheStoppedRun) {
  std::thread([] {
    Util::runConnectorMain(stopAndHandOver, {"Stopper"});
    Util::runConnectorMain(note, {"Note"});
    EXPECT_FALSE(Util::hasPendingReentry());
    // That main's run has ended too, so a stop from elsewhere now finds nothing to end.
    std::thread([pid = Util::getPid()] { EXPECT_FALSE(Util::stopThread(pid)); }).join();
    Util::runConnectorMain(note, {"Note"});
    EXPECT_EQ(startedStopped, (std::vector<bool>{false, false}));
  }).join();
}

TEST(ConnectorMain, AClientThatNoMainTakesIsClosedAtOnce) {
  const struct {
    const char *row;
    Util::ConnectorThreadEntry handedTo;
    /// Whether the host runs the main that the client was handed to, or one of its own instead.
    bool runsTheHandOver;
  } cases[] = {
      {"the host runs a main of its own instead", note, false},
      {"the main it was handed to ends without taking it", failBeforeTakingTheClient, true},
  };
  for (const auto &[row, handedTo, runsTheHandOver] : cases) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const Util::UniqueFd client(ends[0]);
    std::thread([&, server = ends[1]] {
      Util::setThreadConn(Socket::Connection(server));
      Util::setPendingReentry(handedTo, {"Taker"});
      if (runsTheHandOver)
        while (Util::hasPendingReentry()) Util::threadedExecvReenter();
      else
        Util::runConnectorMain(note, {"Note"});
      // While the thread lives on, so that only a close can have ended the connection.
      char byte;
      EXPECT_EQ(::recv(client.get(), &byte, 1, MSG_DONTWAIT), 0) << row;
      EXPECT_FALSE(Util::getThreadConn()) << row;
    }).join();
  }
}

} // namespace
