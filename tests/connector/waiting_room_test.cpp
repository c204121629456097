#include "connector/waiting_room.h"

#include "base/threads.h"
#include "connector/peer_share.h"
#include "support/wait.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <list>
#include <mutex>
#include <sys/resource.h>

namespace {

using Testing::waitUntil;

/// The soft limit on descriptors, of which the room takes a quarter, for as long as the object lives.
class DescriptorLimit {
public:
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &before);
    const rlimit lowered{soft, before.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &before); }

private:
  rlimit before{};
};

/// A connection thread that waits in the room until the room ends it, or until the object goes.
class Guest {
public:
  Guest(bool served, const std::string &peer) {
    Util::startThread([this, served, peer] {
      Util::WaitingRoomSeat seat;
      seat.enter(served, peer);
      std::unique_lock lock(mutex);
      seated = true;
      changed.notify_all();
      changed.wait(lock, Util::stopToken(), [&] { return told; });
      endedByRoom = !seat.leave();
      ended = true;
      changed.notify_all();
    });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return seated; });
  }
  ~Guest() {
    std::unique_lock lock(mutex);
    told = true;
    changed.notify_all();
    changed.wait(lock, [&] { return ended; });
  }

  bool wasEnded() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, Testing::kPatience, [&] { return ended; }) && endedByRoom;
  }
  bool waits() {
    const std::lock_guard lock(mutex);
    return !ended;
  }

private:
  std::mutex mutex;
  std::condition_variable_any changed;
  bool seated = false, told = false, ended = false, endedByRoom = false;
};

/// The binary form of an IPv4 address.
std::string ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return std::string(10, '\0') + "\xff\xff" + std::string{char(a), char(b), char(c), char(d)};
}

TEST(WaitingRoom, EndsTheIdleConnectionsThatWereServedFirstThenThoseThatWaitedLongest) {
  const DescriptorLimit limit(40);
  constexpr size_t kCapacity = 10;
  std::list<Guest> unserved, served, newcomers;
  for (size_t i = 0; i < kCapacity / 2; ++i) unserved.emplace_back(false, ipv4(192, 0, 2, 1));
  for (size_t i = 0; i < kCapacity / 2; ++i) served.emplace_back(true, ipv4(192, 0, 2, 2));
  for (Guest &guest : served) {
    newcomers.emplace_back(false, ipv4(192, 0, 2, 3));
    EXPECT_TRUE(guest.wasEnded());
  }
  newcomers.emplace_back(true, ipv4(192, 0, 2, 3));
  EXPECT_TRUE(unserved.front().wasEnded());
  EXPECT_TRUE(std::all_of(std::next(unserved.begin()), unserved.end(), [](Guest &guest) { return guest.waits(); }));
  EXPECT_TRUE(std::all_of(newcomers.begin(), newcomers.end(), [](Guest &guest) { return guest.waits(); }));
}

TEST(WaitingRoom, AConnectionIsEitherEndedWhileItWaitsOrLeavesToBeServed) {
  const DescriptorLimit limit(40);
  constexpr size_t kThreads = 40, kTurns = 2000;
  std::atomic<size_t> endedByRoom = 0, servedAfterAStop = 0, finished = 0;
  for (size_t i = 0; i < kThreads; ++i)
    Util::startThread([&] {
      for (size_t turn = 0; turn < kTurns && !Util::stopRequested(); ++turn) {
        Util::WaitingRoomSeat seat;
        seat.enter(turn % 2, ipv4(192, 0, 2, 1));
        // A connection that has just read its request.
        if (!seat.leave())
          ++endedByRoom;
        else if (Util::stopRequested())
          ++servedAfterAStop;
      }
      ++finished;
    });
  ASSERT_TRUE(waitUntil([&] { return finished == kThreads; }));
  EXPECT_GT(endedByRoom, 0u);
  EXPECT_EQ(servedAfterAStop, 0u);
}

TEST(WaitingRoom, AnAddressBeyondItsShareGivesUpAWaitingConnectionOrIsRefused) {
  const std::string lan = ipv4(192, 0, 2, 7), neighbour = ipv4(192, 0, 2, 8), loopback = ipv4(127, 0, 0, 9);
  std::deque<Util::PeerShare> shares;
  const auto admits = [&](const std::string &peer) { return shares.emplace_back(peer, 2).admitted(); };
  ASSERT_TRUE(admits(lan) && admits(lan));
  {
    const Guest elsewhere(true, neighbour);
    Guest waiting(false, lan), idle(true, lan);
    EXPECT_TRUE(admits(lan));
    EXPECT_TRUE(idle.wasEnded());
    EXPECT_TRUE(admits(lan));
    EXPECT_TRUE(waiting.wasEnded());
    EXPECT_FALSE(admits(lan));
  }
  EXPECT_TRUE(admits(neighbour) && admits(neighbour));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(admits(loopback));
  while (!shares.empty()) shares.pop_front();
  EXPECT_TRUE(admits(lan));
}

} // namespace
