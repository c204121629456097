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
  Guest(Util::Waiting waiting, const std::string &peer) {
    Util::startThread([this, waiting, peer] {
      Util::WaitingRoomSeat seat;
      seat.enter(waiting, peer);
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

using enum Util::Waiting;

TEST(WaitingRoom, EndsTheIdleConnectionsThatWereServedFirstThenThoseThatWaitedLongest) {
  const DescriptorLimit limit(40);
  constexpr size_t kCapacity = 10;
  std::list<Guest> unserved, served, newcomers;
  for (size_t i = 0; i < kCapacity / 2; ++i) unserved.emplace_back(FirstRequest, ipv4(192, 0, 2, 1));
  for (size_t i = 0; i < kCapacity / 2; ++i) served.emplace_back(AfterAnswer, ipv4(192, 0, 2, 2));
  for (Guest &guest : served) {
    newcomers.emplace_back(FirstRequest, ipv4(192, 0, 2, 3));
    EXPECT_TRUE(guest.wasEnded());
  }
  newcomers.emplace_back(AfterAnswer, ipv4(192, 0, 2, 3));
  EXPECT_TRUE(unserved.front().wasEnded());
  EXPECT_TRUE(std::all_of(std::next(unserved.begin()), unserved.end(), [](Guest &guest) { return guest.waits(); }));
  EXPECT_TRUE(std::all_of(newcomers.begin(), newcomers.end(), [](Guest &guest) { return guest.waits(); }));
}

TEST(WaitingRoom, EndsEveryStrangerBeforeAViewerAndTheViewerThatCameLastFirst) {
  const DescriptorLimit limit(40);
  // A full room, in the order in which they came, and the place of each in the order in which the room ends them.
  const struct {
    Util::Waiting waiting;
    size_t ended;
  } guests[] = {
      {AsViewer, 0},    {AfterAnswer, 1},  {FirstRequest, 3}, {ClientToRead, 4}, {AsViewer, 0},
      {AfterAnswer, 2}, {FirstRequest, 5}, {ClientToRead, 6}, {AsViewer, 0},     {FirstRequest, 7},
  };
  std::list<Guest> seated, newcomers;
  for (const auto &guest : guests) seated.emplace_back(guest.waiting, ipv4(192, 0, 2, 1));
  for (size_t step = 1; step <= 7; ++step) {
    // Newcomers that count as viewers, which a stranger never ends.
    newcomers.emplace_back(AsViewer, ipv4(192, 0, 2, 2));
    auto guest = seated.begin();
    for (size_t i = 0; i < std::size(guests); ++i, ++guest) {
      if (guests[i].ended == step) {
        EXPECT_TRUE(guest->wasEnded()) << "guest " << i;
      } else if (!guests[i].ended || guests[i].ended > step) {
        EXPECT_TRUE(guest->waits()) << "guest " << i << " at step " << step;
      }
    }
  }
  // Among viewers alone, the one that came last goes, and the page that was open before the crowd stays.
  newcomers.emplace_back(AsViewer, ipv4(192, 0, 2, 2));
  EXPECT_TRUE(std::next(newcomers.begin(), 6)->wasEnded());
  auto guest = seated.begin();
  for (size_t i = 0; i < std::size(guests); ++i, ++guest) {
    if (!guests[i].ended) {
      EXPECT_TRUE(guest->waits()) << "guest " << i;
    }
  }
}

TEST(WaitingRoom, TellsTheSeatOfAThreadBetweenTwoRunsThatTheRoomEndedIt) {
  const DescriptorLimit limit(40);
  std::mutex mutex;
  std::condition_variable changed;
  Util::WaitingRoomSeat *between = nullptr;
  bool told = false, leftFreely = true;
  Util::startThread([&] {
    // Its main has returned, so no stop from elsewhere reaches it until the next one starts.
    Util::endRun();
    Util::WaitingRoomSeat seat;
    seat.enter(AfterAnswer, ipv4(192, 0, 2, 1));
    std::unique_lock lock(mutex);
    between = &seat;
    changed.notify_all();
    changed.wait(lock, [&] { return told; });
    leftFreely = seat.leave();
    between = nullptr;
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return between; });
  }
  std::list<Guest> newcomers;
  for (size_t i = 0; i < 10; ++i) newcomers.emplace_back(FirstRequest, ipv4(192, 0, 2, 2));
  std::unique_lock lock(mutex);
  EXPECT_TRUE(between->ended());
  told = true;
  changed.notify_all();
  changed.wait(lock, [&] { return !between; });
  EXPECT_FALSE(leftFreely);
}

TEST(WaitingRoom, AConnectionIsEitherEndedWhileItWaitsOrLeavesToBeServed) {
  const DescriptorLimit limit(40);
  constexpr size_t kThreads = 40, kTurns = 2000;
  std::atomic<size_t> endedByRoom = 0, servedAfterAStop = 0, finished = 0;
  for (size_t i = 0; i < kThreads; ++i)
    Util::startThread([&] {
      for (size_t turn = 0; turn < kTurns && !Util::stopRequested(); ++turn) {
        Util::WaitingRoomSeat seat;
        seat.enter(static_cast<Util::Waiting>(turn % 4), ipv4(192, 0, 2, 1));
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
    const Guest elsewhere(AfterAnswer, neighbour);
    Guest page(AsViewer, lan), reader(ClientToRead, lan), waiting(FirstRequest, lan), idle(AfterAnswer, lan);
    EXPECT_TRUE(admits(lan));
    EXPECT_TRUE(idle.wasEnded());
    // Of the two strangers, the one that has waited longer.
    EXPECT_TRUE(admits(lan));
    EXPECT_TRUE(reader.wasEnded());
    EXPECT_TRUE(admits(lan));
    EXPECT_TRUE(waiting.wasEnded());
    EXPECT_TRUE(page.waits());
    EXPECT_TRUE(admits(lan));
    EXPECT_TRUE(page.wasEnded());
    EXPECT_FALSE(admits(lan));
  }
  EXPECT_TRUE(admits(neighbour) && admits(neighbour));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(admits(loopback));
  while (!shares.empty()) shares.pop_front();
  EXPECT_TRUE(admits(lan));
}

} // namespace
