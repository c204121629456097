#include "base/threads.h"
#include "connector/handover.h"
#include "connector_main.h"

#include <gtest/gtest.h>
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

} // namespace
