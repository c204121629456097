// A host that runs the server's mains on threads of its own, and starts them again after a stop.
#include "support/curl.h"
#include "support/host.h"
#include "support/media.h"

#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace {

using namespace Testing;

/// Runs `main` twice on one thread of the host's. The first run is stopped, and the thread is stopped again by
/// `stopIdle` once that run has returned; the second run must serve until it is stopped itself.
void stopAndRunAgain(Util::ConnectorThreadEntry main, const std::deque<std::string> &args,
                     const std::function<bool()> &serving, const std::function<void(int pid)> &stopIdle) {
  std::atomic<int> pid = 0, runsEnded = 0;
  std::latch idleStopped(1);
  const std::jthread thread([&] {
    pid = Util::getPid();
    Util::runConnectorMain(main, args);
    ++runsEnded;
    idleStopped.wait();
    Util::runConnectorMain(main, args);
    ++runsEnded;
  });
  EXPECT_TRUE(waitUntil([&] { return pid != 0 && serving(); }));
  EXPECT_TRUE(Util::stopThread(pid));
  EXPECT_TRUE(waitUntil([&] { return runsEnded == 1; }));
  stopIdle(pid);
  idleStopped.count_down();

  EXPECT_TRUE(waitUntil([&] { return runsEnded == 2 || serving(); }));
  EXPECT_EQ(runsEnded, 1) << "the second run ended by itself";
  Util::stopThread(pid);
  EXPECT_TRUE(waitUntil([&] { return runsEnded == 2; }));
}

TEST(Rerun, TheFrontListensAgainAfterAStopOfAllThreadsBetweenItsRuns) {
  const Host host;
  const uint16_t port = freePort();
  stopAndRunAgain(
      vesk_output_http_main, {"VeskOutHTTP", "--noinput", "--port", std::to_string(port)},
      [&] { return fetch(loopbackUrl(port, "/crossdomain.xml")).status == "200 OK"; },
      [](int) { Util::stopAllThreads(); });
}

TEST(Rerun, TheInputServesAgainAfterAStopOfItsIdleThread) {
  const TempDir folder;
  const std::string film = makeClip(folder / "film.mp4", 2);
  const Host host;
  stopAndRunAgain(
      vesk_input_main, {"VeskInMP4", "-s", "film", film},
      [&] { return Util::getStreamStatus("film") == STREAM_READY && fetch(host.playlist("film")).status == "200 OK"; },
      [](int pid) { EXPECT_FALSE(Util::stopThread(pid)) << "the stop found no run"; });
}

} // namespace
