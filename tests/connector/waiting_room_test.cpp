#include "connector/waiting_room.h"

#include "base/threads.h"
#include "connector/peer_share.h"
#include "support/wait.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <list>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>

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

/// The binary form of 2001:db8:0:`subnet`::`interface`, an address of the /64 `subnet`.
std::string ipv6(uint8_t subnet, uint16_t interface) {
  std::string address(16, '\0');
  address.replace(0, 4, "\x20\x01\x0d\xb8");
  address[7] = char(subnet);
  address[14] = char(interface >> 8);
  address[15] = char(interface & 0xff);
  return address;
}

using enum Util::Waiting;

/// Longer than a client takes to send its request after its connect, after which a connection that has sent none goes
/// as a stranger.
constexpr std::chrono::milliseconds kBeyondAMoment(200);

TEST(WaitingRoom, EndsTheIdleConnectionsOfAHostThatWereServedFirstThenThoseThatWaitedLongest) {
  const DescriptorLimit limit(40);
  constexpr size_t kCapacity = 10;
  const std::string host = ipv4(192, 0, 2, 1);
  std::list<Guest> unserved, served, newcomers;
  for (size_t i = 0; i < kCapacity / 2; ++i) unserved.emplace_back(FirstRequest, host);
  for (size_t i = 0; i < kCapacity / 2; ++i) served.emplace_back(AfterAnswer, host);
  for (Guest &guest : served) {
    newcomers.emplace_back(FirstRequest, host);
    EXPECT_TRUE(guest.wasEnded());
  }
  newcomers.emplace_back(AfterAnswer, host);
  EXPECT_TRUE(unserved.front().wasEnded());
  EXPECT_TRUE(std::all_of(std::next(unserved.begin()), unserved.end(), [](Guest &guest) { return guest.waits(); }));
  EXPECT_TRUE(std::all_of(newcomers.begin(), newcomers.end(), [](Guest &guest) { return guest.waits(); }));
}

TEST(WaitingRoom, EndsEveryStrangerOfHostsThatHoldAsManyBeforeTheirViewersAndTheViewerThatCameLastFirst) {
  const DescriptorLimit limit(40);
  // A full room, in the order in which they came, and the place of each in the order in which the room ends them.
  const struct {
    Util::Waiting waiting;
    size_t ended;
  } guests[] = {
      {AsViewer, 0},    {AfterAnswer, 1},  {FirstRequest, 3}, {ClientToRead, 4}, {AsViewer, 0},
      {AfterAnswer, 2}, {FirstRequest, 5}, {ClientToRead, 6}, {AsViewer, 0},     {FirstRequest, 7},
  };
  const struct {
    const char *hosts;
    std::string (*address)(uint16_t guest);
  } layouts[] = {
      {"one", [](uint16_t) { return ipv6(1, 1); }},
      {"each its own", [](uint16_t guest) { return ipv4(192, 0, 2, uint8_t(guest)); }},
  };
  for (const auto &[hosts, address] : layouts) {
    std::list<Guest> seated, newcomers;
    for (uint16_t at = 0; const auto &guest : guests) seated.emplace_back(guest.waiting, address(++at));
    // Beyond the moment after its connect in which a client sends its request.
    std::this_thread::sleep_for(kBeyondAMoment);
    for (size_t step = 1; step <= 7; ++step) {
      // Newcomers that count as viewers, which a stranger never ends.
      newcomers.emplace_back(AsViewer, address(uint16_t(100 + step)));
      auto guest = seated.begin();
      for (size_t i = 0; i < std::size(guests); ++i, ++guest) {
        if (guests[i].ended == step) {
          EXPECT_TRUE(guest->wasEnded()) << hosts << ": guest " << i;
        } else if (!guests[i].ended || guests[i].ended > step) {
          EXPECT_TRUE(guest->waits()) << hosts << ": guest " << i << " at step " << step;
        }
      }
    }
    // Among viewers alone, the one that came last goes, and the page that was open before the crowd stays.
    newcomers.emplace_back(AsViewer, address(200));
    EXPECT_TRUE(std::next(newcomers.begin(), 6)->wasEnded()) << hosts;
    auto guest = seated.begin();
    for (size_t i = 0; i < std::size(guests); ++i, ++guest) {
      if (!guests[i].ended) {
        EXPECT_TRUE(guest->waits()) << hosts << ": guest " << i;
      }
    }
  }
}

TEST(WaitingRoom, EndsAConnectionOfTheHostThatHoldsMostPlacesWhateverTheirKinds) {
  const DescriptorLimit limit(40);
  // A full room: three clients of one or two places each, and two crowds that open again what is ended.
  std::list<Guest> paused, page, fresh, keepAlive;
  paused.emplace_back(ClientToRead, ipv4(192, 0, 2, 1));
  page.emplace_back(AsViewer, ipv4(192, 0, 2, 2));
  keepAlive.emplace_back(AfterAnswer, ipv4(192, 0, 2, 3));
  std::list<Guest> sockets, silent;
  for (uint16_t i = 1; i <= 4; ++i) sockets.emplace_back(AsViewer, ipv6(7, 1));
  for (size_t i = 0; i < 2; ++i) silent.emplace_back(FirstRequest, ipv4(192, 0, 2, 9));
  for (uint16_t round = 0; round < 12; ++round) {
    // A viewer's new connection, which has yet to send its request, beside its connection kept alive.
    if (round == 6) fresh.emplace_back(FirstRequest, ipv4(192, 0, 2, 3));
    if (round % 2)
      sockets.emplace_back(AsViewer, ipv6(7, 1));
    else
      silent.emplace_back(FirstRequest, ipv4(192, 0, 2, 9));
  }
  // The crowds never held fewer places than the others, and so gave up one each time, the newest status socket first.
  const auto waiting = [](std::list<Guest> &guests) {
    return std::ranges::count_if(guests, [](Guest &guest) { return guest.waits(); });
  };
  const auto clients = [&] { return waiting(paused) + waiting(page) + waiting(fresh) + waiting(keepAlive); };
  // Those that the room ended leave as their threads get to it.
  ASSERT_TRUE(waitUntil([&] { return clients() + waiting(sockets) + waiting(silent) == 10; }));
  EXPECT_EQ(clients(), 4);
  EXPECT_TRUE(sockets.front().waits());
  // Newcomers from hosts of their own take two more status sockets, and then, of three hosts that hold two places
  // each, the room ends by the order of kinds: the viewer's connection kept alive before the silent stranger.
  std::list<Guest> others;
  for (uint8_t host = 10; host < 13; ++host) others.emplace_back(FirstRequest, ipv4(192, 0, 2, host));
  EXPECT_TRUE(keepAlive.front().wasEnded());
  ASSERT_TRUE(waitUntil([&] { return waiting(sockets) == 2; }));
  EXPECT_EQ(waiting(paused) + waiting(page) + waiting(fresh) + waiting(silent), 5);
}

TEST(WaitingRoom, AClientThatTakesItsDataAtItsPaceGoesAfterEveryOtherOfAddressesThatHoldAsMany) {
  const DescriptorLimit limit(40);
  const struct {
    const char *addresses;
    std::string (*address)(uint16_t guest);
  } layouts[] = {
      {"one", [](uint16_t) { return ipv4(192, 0, 2, 1); }},
      // More addresses that hold as many than the room looks up one by one.
      {"each its own", [](uint16_t guest) { return ipv4(192, 0, 2, uint8_t(guest)); }},
  };
  for (const auto &[addresses, address] : layouts) {
    // A full room: a player that reads at its film's rate, a reader that has stopped, and the status sockets of a
    // crowd that came after them, which opens again what is ended.
    std::list<Guest> player, stopped, crowd;
    player.emplace_back(ClientAtItsPace, address(1));
    stopped.emplace_back(ClientToRead, address(2));
    for (uint16_t i = 0; i < 8; ++i) crowd.emplace_back(AsViewer, address(uint16_t(10 + i)));
    crowd.emplace_back(AsViewer, address(20));
    EXPECT_TRUE(stopped.front().wasEnded()) << addresses;
    for (uint16_t i = 0; i < 20; ++i) {
      crowd.emplace_back(AsViewer, address(uint16_t(30 + i)));
      EXPECT_TRUE(std::prev(crowd.end(), 2)->wasEnded()) << addresses << ": newcomer " << i;
    }
    EXPECT_TRUE(player.front().waits()) << addresses;
    EXPECT_TRUE(std::all_of(crowd.begin(), std::next(crowd.begin(), 8), [](Guest &guest) { return guest.waits(); }))
        << addresses;
  }
  // A viewer's connections beside the status sockets of a crowd spread one to an address that opens again what is
  // ended: its new connection that has yet to send its request, alone or beside the segment that its player reads,
  // and a player that reads one segment while the answer of the next is on its way, with or without a new connection.
  const struct {
    uint8_t reading;
    bool newcomer;
  } viewers[] = {{0, true}, {1, true}, {2, false}, {2, true}};
  for (const auto &[reading, newcomer] : viewers) {
    std::list<Guest> crowd, player;
    for (uint8_t i = 0; i < reading; ++i) player.emplace_back(ClientAtItsPace, ipv4(192, 0, 2, 100));
    for (uint8_t i = 1; i <= 10 - player.size() - newcomer; ++i) crowd.emplace_back(AsViewer, ipv4(192, 0, 2, i));
    std::optional<Guest> fresh;
    if (newcomer) fresh.emplace(FirstRequest, ipv4(192, 0, 2, 100));
    for (uint8_t i = 0; i < 5; ++i) {
      crowd.emplace_back(AsViewer, ipv4(192, 0, 2, uint8_t(10 + i)));
      EXPECT_TRUE(std::prev(crowd.end(), 2)->wasEnded())
          << "reading " << int(reading) << ", newcomer " << newcomer << ", stranger " << int(i);
    }
    EXPECT_TRUE(!fresh || fresh->waits()) << "reading " << int(reading);
    EXPECT_TRUE(std::all_of(player.begin(), player.end(), [](Guest &guest) { return guest.waits(); }))
        << "reading " << int(reading) << ", newcomer " << newcomer;
  }
  // Where only such clients wait, the one that has waited longest goes.
  std::list<Guest> players;
  for (uint8_t i = 1; i <= 10; ++i) players.emplace_back(ClientAtItsPace, ipv4(192, 0, 2, i));
  players.emplace_back(ClientAtItsPace, ipv4(192, 0, 2, 11));
  EXPECT_TRUE(players.front().wasEnded());
  EXPECT_TRUE(std::all_of(std::next(players.begin()), players.end(), [](Guest &guest) { return guest.waits(); }));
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
  for (size_t i = 0; i < 10; ++i) newcomers.emplace_back(FirstRequest, ipv4(192, 0, 2, 1));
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
  // On a busy machine the threads may take turns rather than crowd the room, so they go on until it has ended some.
  const auto enough = std::chrono::steady_clock::now() + Testing::kPatience / 2;
  for (size_t i = 0; i < kThreads; ++i)
    Util::startThread([&] {
      for (size_t turn = 0;
           (turn < kTurns || (endedByRoom == 0 && std::chrono::steady_clock::now() < enough)) && !Util::stopRequested();
           ++turn) {
        Util::WaitingRoomSeat seat;
        seat.enter(static_cast<Util::Waiting>(turn % 5), ipv4(192, 0, 2, 1));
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
    std::this_thread::sleep_for(kBeyondAMoment);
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
  {
    // A download that its client takes at its pace is being served.
    Guest download(ClientAtItsPace, lan);
    EXPECT_FALSE(admits(lan));
    EXPECT_TRUE(download.waits());
  }
  EXPECT_TRUE(admits(neighbour) && admits(neighbour));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(admits(loopback));
  // Each IPv6 address its own, as each device of a home LAN's /64 and each link-local client has; ::1 is loopback,
  // though it lies in ::/64.
  std::string linkLocal = ipv6(0, 1), otherLinkLocal = ipv6(0, 2);
  linkLocal.replace(0, 2, "\xfe\x80");
  otherLinkLocal.replace(0, 2, "\xfe\x80");
  for (const std::string &device : {ipv6(3, 1), ipv6(3, 2), linkLocal, otherLinkLocal}) {
    EXPECT_TRUE(admits(device) && admits(device));
    EXPECT_FALSE(admits(device));
  }
  const std::string ipv6Loopback = std::string(15, '\0') + "\x01";
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(admits(ipv6Loopback));
  while (!shares.empty()) shares.pop_front();
  EXPECT_TRUE(admits(lan));
}

} // namespace
