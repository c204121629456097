// The server lives in a player's process for days: crowds and bad clients must leave no trace.
#include "base/util.h"
#include "support/crowds.h"
#include "support/curl.h"
#include "support/host.h"
#include "support/media.h"
#include "support/sanitizers.h"
#include "support/veskrun.h"

#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <gmock/gmock.h>
#include <iostream>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace Testing;
using testing::HasSubstr;

struct IdleCrowd;

/// The body of an HTTP/1.0 answer, which ends with the connection.
std::string bodyFrom(const Util::UniqueFd &socket) {
  const std::string answer = receiveUntil(socket.get());
  return answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4));
}

class Endurance : public testing::Test {
protected:
  static std::string segmentPath(size_t number) {
    return "/hls/film/0_1/" + std::to_string(42 + number * 2000) + "_" + std::to_string(2042 + number * 2000) + ".ts";
  }
  /// HTTP/1.0, so that the answer is the plain body and then the end of the connection.
  static std::string requestFor(size_t segment, const std::string &query = "") {
    return "GET " + segmentPath(segment) + query + " HTTP/1.0\r\n\r\n";
  }
  static std::string segmentFrom(uint16_t port, size_t segment) {
    const Util::UniqueFd socket = connectTo(port);
    sendAll(socket.get(), requestFor(segment));
    return bodyFrom(socket);
  }

  /// Noise keeps the picture from shrinking: a few seconds are far more than the kernel buffers on a connection.
  std::string heavyClip() const {
    const std::string heavy = folder / "heavy.mp4";
    ffmpeg("-f lavfi -i testsrc2=s=640x360:r=25,noise=alls=30:allf=t -t 4 -c:v libx264 -preset ultrafast -qp 10 -g 50",
           {heavy});
    return heavy;
  }

  void idleCrowdsLeaveRoomForAViewer(std::initializer_list<IdleCrowd> cases);

  static constexpr size_t kSegments = 5;
  const TempDir folder;
  const std::string film = makeClip(folder / "film.mp4", 2 * kSegments, "-preset ultrafast -g 50 -sc_threshold 0");
};

TEST_F(Endurance, FiveHundredViewersAtOnceAllGetTheRightBytes) {
  ASSERT_TRUE(Util::sysSetNrOpenFiles(4096));
  Veskrun server(film);
  std::vector<std::string> expected;
  for (size_t segment = 0; segment < kSegments; ++segment)
    expected.push_back(fetch(server.url(segmentPath(segment))).body);

  std::vector<Util::UniqueFd> viewers(600);
  for (Util::UniqueFd &viewer : viewers) viewer = connectTo(server.port);
  ASSERT_TRUE(waitUntil([&] { return descriptorCount(server.process.pid()) > 1100; }));
  for (size_t i = 0; i < viewers.size(); ++i) sendAll(viewers[i].get(), requestFor(i % kSegments));
  for (size_t i = 0; i < viewers.size(); ++i) ASSERT_TRUE(bodyFrom(viewers[i]) == expected[i % kSegments]) << i;
}

TEST_F(Endurance, RecoversFromRunningOutOfDescriptors) {
  Veskrun server(film, "film", {"prlimit", "--nofile=40"});
  const std::string expected = fetch(server.url(segmentPath(1))).body;
  // Connections that are being served, since those that send nothing may only take a share.
  std::vector<Util::UniqueFd> crowd(60);
  for (Util::UniqueFd &socket : crowd) {
    socket = connectTo(server.port);
    sendAll(socket.get(), "GET /hls/film/index.m3u8 HTTP/1.1\r\nHost: a\r\n\r\n");
  }
  ASSERT_TRUE(server.process.waitForText("Too many open files"));
  crowd.clear();
  EXPECT_TRUE(segmentFrom(server.port, 1) == expected);
}

TEST_F(Endurance, StartsWellAfterBeingKilledWhileWritingItsCache) {
  const Outcome killed =
      run({"prlimit", "--fsize=2000", "--core=0", buildPath("bin/veskrun"), film, std::to_string(freePort())});
  ASSERT_EQ(killed.status, 128 + SIGXFSZ);
  ASSERT_THAT(killed.output, testing::Not(HasSubstr("流已 READY")));
  EXPECT_EQ(frameDigests(Veskrun(film).playlist(), 'v'), frameDigests(film, 'v'));
}

/// The hosts on a private network, one after another, from which stopped readers come.
std::string readerHost(size_t index) { return "192.0.2." + std::to_string(20 + index); }

std::string headerLine(size_t round) { return "X-" + std::to_string(round) + ": " + std::string(1000, 'v') + "\r\n"; }

/// Of a masked binary frame that says it holds 16 MiB less a byte.
std::string messagePart(size_t round) {
  return (round ? "" : fromHex("82ff 0000000000ffffff 01020304")) + std::string(1000, 'm');
}

const std::string kOneRequest = "GET /s.html HTTP/1.1\r\nHost: lumora\r\n\r\n";
const std::string kPlaylist = "GET /hls/film/index.m3u8 HTTP/1.1\r\nHost: lumora\r\n\r\n";
const std::string kStatusSocket = statusSocketOf("film");
const std::string kHeadStart = "GET /s.html HTTP/1.1\r\nHost: lumora\r\n";

/// A crowd of connections that wait on their client, from many loopback addresses.
struct IdleCrowd {
  const char *crowd;
  int limit;
  size_t connections;
  /// Answered before the next connection opens when it is a whole head.
  const std::string &opening;
  /// Then each connection in turn sends about 1 KB more of an unfinished message this many times, all of them
  /// together.
  size_t rounds = 0;
  std::string (*more)(size_t round) = nullptr;
};

/// Beside each crowd in turn, a viewer gets every segment, and the crowd holds only so many threads and so much memory,
/// and leaves nothing behind. The crowds are shared out between two tests, each of which a sanitizer on a busy machine
/// can finish within its limit.
void Endurance::idleCrowdsLeaveRoomForAViewer(std::initializer_list<IdleCrowd> cases) {
  constexpr size_t kMostThreads = 1100, kMostMemoryKiB = 150 << 10;
  ASSERT_TRUE(Util::sysSetNrOpenFiles(8192));
  for (const auto &[crowd, limit, connections, opening, rounds, more] : cases) {
    const std::string row = std::string(crowd) + " at a limit of " + std::to_string(limit);
    Veskrun server(film, "film", {"prlimit", "--nofile=" + std::to_string(limit)});
    const pid_t pid = server.process.pid();
    const std::string expected = fetch(server.url(segmentPath(1))).body;
    const size_t threads = threadCount(pid), descriptors = descriptorCount(pid);

    // A sanitizer on a busy machine may take longer over the crowd than the input waits for a viewer, so one watches
    // the stream meanwhile.
    auto watched = std::chrono::steady_clock::now();
    const auto watch = [&] {
      if (std::chrono::steady_clock::now() - watched < std::chrono::seconds(5)) return true;
      watched = std::chrono::steady_clock::now();
      return fetch(server.url(segmentPath(1))).status == "200 OK";
    };
    // One after another, as fast as the server takes them in.
    std::vector<Util::UniqueFd> members(connections);
    for (size_t i = 0; i < connections; ++i) {
      ASSERT_TRUE(watch()) << row << ", beside " << i << " of the crowd";
      std::string why;
      ASSERT_TRUE(members[i] = joinCrowd([&] { return crowdMember(server.port, i); }, server.process, why))
          << row << ", member " << i << ": " << why;
      if (!opening.empty() && sendAll(members[i].get(), opening) && opening.ends_with("\r\n\r\n"))
        receiveUntil(members[i].get(), "\r\n\r\n");
    }
    for (size_t round = 0; round < rounds; ++round) {
      ASSERT_TRUE(watch()) << row << ", round " << round;
      const std::string part = more(round);
      for (Util::UniqueFd &member : members)
        if (member && !sendAll(member.get(), part)) member.reset();
    }
    if (!rounds) {
      ASSERT_TRUE(waitUntil([&] { return descriptorCount(pid) >= std::min<size_t>(limit / 2, 2000); })) << row;
    }
    // A viewer that fetches on a new connection every half second while the crowd waits, and the most threads that
    // the server holds meanwhile. The threads of those that the room has ended go once they next run, which on a busy
    // machine may be a while: beside the bound, the slack holds as many as a tenth of the room's most, which is far
    // fewer than the room has ended, and far fewer than a room that held no bound would keep.
    constexpr size_t kEndingSlack = 100;
    size_t mostThreads = threadCount(pid);
    for (size_t request = 0; request < 20; ++request) {
      const HttpAnswer answer = fetch(server.url(segmentPath(1)), {"--max-time", "10"});
      ASSERT_EQ(answer.status, "200 OK") << row << ", request " << request;
      ASSERT_TRUE(answer.body == expected);
      mostThreads = std::max(mostThreads, threadCount(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_LE(mostThreads, kMostThreads + kEndingSlack) << row;
    std::cout << row << ": " << mostThreads << " threads at most\n";
    // A sanitizer's allocator keeps memory of its own.
    EXPECT_TRUE(kSanitized || memoryKiB("VmHWM", pid) <= kMostMemoryKiB)
        << row << ": " << memoryKiB("VmHWM", pid) << " KiB";
    members.clear();
    // At once: the crowd counts as no viewer, and the input ends 30 s after the last, which a crowd that takes long
    // to leave on a loaded machine could outlast.
    const HttpAnswer after = fetch(server.url(segmentPath(2)));
    EXPECT_EQ(after.status, "200 OK") << row << ", curl's status " << after.transfer;
    EXPECT_TRUE(waitUntil([&] { return threadCount(pid) <= threads && descriptorCount(pid) <= descriptors; }))
        << row << ": " << threadCount(pid) << " threads, " << descriptorCount(pid) << " descriptors";
  }
}

TEST_F(Endurance, IdleConnectionsLeaveRoomForAViewer) {
  idleCrowdsLeaveRoomForAViewer({
      {"silent", 4096, 2100, ""},
      {"silent", 1024, 600, ""},
      {"silent", 20'000, 6000, ""},
      {"one request, then idle", 4096, 2100, kOneRequest},
      {"one request, then idle", 1024, 600, kOneRequest},
  });
}

TEST_F(Endurance, IdleConnectionsOfOtherKindsLeaveRoomForAViewer) {
  idleCrowdsLeaveRoomForAViewer({
      {"a playlist from the HLS connector, then idle", 1024, 600, kPlaylist},
      {"a websocket, then silent", 1024, 600, kStatusSocket},
      {"an unfinished head of 1 MB", 4096, 1000, kHeadStart, 990, headerLine},
      {"a websocket, then an unfinished message of 1 MB", 1024, 600, kStatusSocket, 990, messagePart},
  });
}

TEST_F(Endurance, TheMemoryOfACrowdGoesBackOnceItHasGone) {
  constexpr size_t kCrowd = 8000, kWave = 2000, kMiB = 1024;
  ASSERT_TRUE(Util::sysSetNrOpenFiles(4096));
  // Room for each wave to wait at once.
  Veskrun server(film, "film", {"prlimit", "--nofile=10000"});
  const pid_t pid = server.process.pid();
  const std::string expected = fetch(server.url(segmentPath(1))).body;
  const size_t threads = threadCount(pid), descriptors = descriptorCount(pid), before = memoryKiB("VmRSS", pid);
  for (size_t wave = 0; wave < kCrowd / kWave; ++wave) {
    std::vector<Util::UniqueFd> crowd(kWave);
    for (Util::UniqueFd &socket : crowd) ASSERT_TRUE(socket = connectTo(server.port));
    ASSERT_TRUE(waitUntil([&] { return threadCount(pid) > threads + kWave / 2; }));
    ASSERT_TRUE(fetch(server.url(segmentPath(wave % kSegments))).status == "200 OK");
  }
  ASSERT_TRUE(waitUntil([&] { return threadCount(pid) <= threads && descriptorCount(pid) <= descriptors; }));
  EXPECT_TRUE(fetch(server.url(segmentPath(1))).body == expected);
  // A sanitizer's allocator keeps memory of its own.
  EXPECT_TRUE(kSanitized || memoryKiB("VmRSS", pid) < before + 50 * kMiB)
      << before << " KiB before, " << memoryKiB("VmHWM", pid) << " KiB at most, " << memoryKiB("VmRSS", pid)
      << " KiB after";
}

TEST_F(Endurance, ViewersThatStopReadingAreLetGoAfterTheirStall) {
  constexpr size_t kViewers = 50;
  // The minute that a viewer has by default, shortened; the HLS connector that the viewers are handed to keeps it.
  constexpr int64_t kStallMs = 3000;
  const std::string heavy = heavyClip();
  Host host({"--debug", "0", "--send-stall", std::to_string(kStallMs)});
  const size_t threads = threadCount();
  {
    // The front makes the descriptor that wakes it when it first waits, which comes after it says that it listens.
    // Once it has taken a connection, that wait is behind it.
    const Util::UniqueFd probe = connectTo(host.port);
    sendAll(probe.get(), "GET /crossdomain.xml HTTP/1.0\r\n\r\n");
    ASSERT_THAT(receiveUntil(probe.get()), HasSubstr("200 OK"));
  }
  ASSERT_TRUE(waitUntil([&] { return threadCount() <= threads; }));
  const size_t descriptors = descriptorCount();
  const int input = host.startStream("heavy", heavy, {"--debug", "0", "--inputtimeout", "3"});

  std::vector<Util::UniqueFd> viewers(kViewers);
  std::vector<pollfd> answered;
  for (Util::UniqueFd &viewer : viewers) {
    viewer = connectTo(host.port);
    const int small = 4096;
    ::setsockopt(viewer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sendAll(viewer.get(), "GET /hls/heavy/0/0_4000.ts HTTP/1.1\r\nHost: a\r\n\r\n");
    answered.push_back({viewer.get(), POLLIN, 0});
  }
  ASSERT_TRUE(waitUntil([&] { return ::poll(answered.data(), kViewers, 0) == static_cast<int>(kViewers); }));
  // They read nothing more, so they stop counting as viewers once their connections are given up.
  EXPECT_TRUE(Util::waitForThread(input, kStallMs + Host::kPatienceMs));
  EXPECT_TRUE(waitUntil([&] { return threadCount() <= threads && descriptorCount() <= descriptors + kViewers; }))
      << threadCount() << " threads, " << descriptorCount() << " descriptors";
}

TEST_F(Endurance, AHostOnTheLanTakesNoMoreThanItsShareOfTheTable) {
  constexpr size_t kStoppedReaders = 530, kShare = 64;
  const std::string greedy = lanHost(2), viewer = lanHost(3);
  enterLan(2, 2);
  ASSERT_TRUE(Util::sysSetNrOpenFiles(4096));
  Veskrun server(heavyClip(), "heavy", {"prlimit", "--nofile=1024"});
  const std::string segment = "/hls/heavy/0/0_4000.ts";
  const std::string url = "http://" + std::string(kPrivateAddress) + ":" + std::to_string(server.port) + segment;
  const HttpAnswer first = fetch(url, {"--interface", viewer});
  ASSERT_EQ(first.status, "200 OK");
  const size_t descriptors = descriptorCount(server.process.pid());

  std::vector<Util::UniqueFd> readers(kStoppedReaders);
  for (Util::UniqueFd &reader : readers) {
    ASSERT_TRUE(reader = connectBetween(greedy, kPrivateAddress, server.port));
    const int small = 4096;
    ::setsockopt(reader.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sendAll(reader.get(), "GET " + segment + " HTTP/1.1\r\nHost: lumora\r\n\r\n");
  }
  // A viewer that fetches on a new connection every half second while the readers hold their share.
  for (size_t request = 0; request < 20; ++request) {
    const HttpAnswer answer = fetch(url, {"--interface", viewer, "--max-time", "10"});
    ASSERT_EQ(answer.status, "200 OK") << "request " << request;
    ASSERT_TRUE(answer.body == first.body);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // The readers may have come faster than their requests were read, so that later ones took the places of earlier ones
  // that still waited; by now the host's share is held by readers that stopped, which wait on their client as idle
  // connections do. One more takes the place of one of them, and the host holds no more than its share.
  const Util::UniqueFd another = connectBetween(greedy, kPrivateAddress, server.port);
  ASSERT_TRUE(another);
  sendAll(another.get(), "GET " + segment + " HTTP/1.1\r\nHost: lumora\r\n\r\n");
  EXPECT_THAT(receiveUntil(another.get(), "\r\n\r\n"), testing::StartsWith("HTTP/1.1 200 "));
  // Each holds its socket and the descriptor that wakes its thread.
  EXPECT_LE(descriptorCount(server.process.pid()), descriptors + 2 * (kShare + 1));
  EXPECT_TRUE(server.process.running());
}

TEST_F(Endurance, ReadersThatTakeNothingFromManyHostsLeaveRoomForAViewer) {
  // Enough readers to fill the table, each host under its share.
  constexpr size_t kLimit = 1024, kHosts = 9, kEach = 60, kViewer = 2, kFirstHost = 10;
  // A connection that is sent to holds two descriptors, its socket and its thread's wake-up, so a full table holds
  // half its limit of them: this is what 400 MiB leaves each of the 2,048 when 40 hosts fill a table of 4,096.
  constexpr size_t kMostKiBEach = (400 << 10) / 2048;
  const std::string segment = "/hls/heavy/0/0_4000.ts";
  enterLan(kViewer, kFirstHost + kHosts);
  ASSERT_TRUE(Util::sysSetNrOpenFiles(4096));
  Veskrun server(heavyClip(), "heavy", {"prlimit", "--nofile=" + std::to_string(kLimit)});
  const pid_t pid = server.process.pid();
  const std::string url = "http://" + std::string(kPrivateAddress) + ":" + std::to_string(server.port) + segment;
  const HttpAnswer first = fetch(url, {"--interface", lanHost(kViewer)});
  ASSERT_EQ(first.status, "200 OK");
  const size_t mostMemoryKiB = memoryKiB("VmRSS", pid) + kLimit / 2 * kMostKiBEach;

  std::vector<Util::UniqueFd> readers;
  for (size_t reader = 0; reader < kHosts * kEach; ++reader) {
    const Util::UniqueFd &socket =
        readers.emplace_back(connectBetween(lanHost(kFirstHost + reader % kHosts), kPrivateAddress, server.port));
    ASSERT_TRUE(socket) << "reader " << reader;
    const int small = 4096;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sendAll(socket.get(), "GET " + segment + " HTTP/1.1\r\nHost: lumora\r\n\r\n");
  }
  ASSERT_TRUE(waitUntil([&] { return descriptorCount(pid) >= kLimit / 2; }));
  // A viewer that fetches on a new connection every half second, long before the send stall of a minute lets any of
  // the readers go.
  for (size_t request = 0; request < 20; ++request) {
    const HttpAnswer answer = fetch(url, {"--interface", lanHost(kViewer), "--max-time", "10"});
    ASSERT_EQ(answer.status, "200 OK") << "request " << request << ", curl's status " << answer.transfer;
    ASSERT_TRUE(answer.body == first.body);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // A sanitizer's allocator keeps memory of its own.
  EXPECT_TRUE(kSanitized || memoryKiB("VmHWM", pid) <= mostMemoryKiB) << memoryKiB("VmHWM", pid) << " KiB";
}

TEST_F(Endurance, ACrowdClosesNeitherTheStatusSocketOfAnOpenPageNorEndsItsStream) {
  // The room holds a quarter of this, and each crowd more than that from hosts that each stay under their share.
  constexpr rlim_t kLimit = 2048;
  constexpr size_t kHosts = 9, kEach = 60, kPage = 2, kFirstHost = 10;
  constexpr int64_t kInputTimeoutMs = 3000;
  enterLan(kPage, kFirstHost + kHosts);
  const struct {
    const char *crowd;
    /// Sent by each, which then waits for the end of the answer's head.
    std::string opening;
  } cases[] = {
      {"silent", ""},
      {"one request, then idle", "GET /s.html HTTP/1.1\r\nHost: lumora\r\n\r\n"},
      {"status sockets of pages opened later", kStatusSocket},
  };
  // The soft limit alone, which the room reads and which the tests after this one may raise again.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  for (const auto &[crowd, opening] : cases) {
    Host host({"--debug", "0"});
    const int input = host.startStream("film", film, {"--debug", "0", "--inputtimeout", "3"});
    const Util::UniqueFd page = connectBetween(lanHost(kPage), kPrivateAddress, host.port);
    ASSERT_TRUE(page && sendAll(page.get(), kStatusSocket)) << crowd;
    ASSERT_THAT(receiveUntil(page.get(), "\r\n\r\n"), testing::StartsWith("HTTP/1.1 101 ")) << crowd;

    std::vector<Util::UniqueFd> members;
    for (size_t member = 0; member < kHosts * kEach; ++member) {
      Util::UniqueFd &socket = members.emplace_back();
      std::string answer;
      // Until its request is read, a member is the newest stranger of a host that holds most, which the full room
      // ends first; on a busy machine that may come before its answer, and the member comes again, as a crowd does.
      ASSERT_TRUE(waitUntil([&] {
        socket = connectBetween(lanHost(kFirstHost + member % kHosts), kPrivateAddress, host.port);
        if (!socket || opening.empty()) return static_cast<bool>(socket);
        answer = sendAll(socket.get(), opening) ? receiveUntil(socket.get(), "\r\n\r\n") : "";
        return answer.starts_with("HTTP/1.1 ");
      })) << crowd
          << ", member " << member << ": " << answer;
    }
    // The room is full: of the crowd, at least as many have gone as came beyond its places.
    ASSERT_TRUE(waitUntil([&] {
      return std::ranges::count_if(members, [](const Util::UniqueFd &member) { return !stillOpen(member); }) >=
             static_cast<ptrdiff_t>(members.size() - kLimit / 4);
    })) << crowd;
    EXPECT_TRUE(stillOpen(page)) << crowd;
    members.clear();
    // Long after the crowd has gone, the open page still keeps the stream watched; closed, it lets it end.
    EXPECT_FALSE(Util::waitForThread(input, 2 * kInputTimeoutMs)) << crowd;
    EXPECT_TRUE(stillOpen(page)) << crowd;
    ::shutdown(page.get(), SHUT_RDWR);
    EXPECT_TRUE(Util::waitForThread(input, kInputTimeoutMs + Host::kPatienceMs)) << crowd;
  }
}

/// A segment of the heavy clip, one of two in turn, and the whole of it as one answer.
std::string heavySegment(size_t fetch) {
  return std::string("/hls/heavy/0/") + (fetch % 2 ? "2000_4000.ts" : "0_2000.ts");
}
const std::string kHeavyFilm = "/hls/heavy/0/0_999999.ts";

/// A viewer on a host of the LAN that fetches on a new connection each time, over which its request comes only a
/// while after the connect, as from a socket that a browser opened ahead or over a hop of Wi-Fi.
struct LateViewer {
  std::string host;
  int port;
  std::vector<std::chrono::steady_clock::duration> took;

  std::string fetch(const std::string &path) {
    const auto start = std::chrono::steady_clock::now();
    const Util::UniqueFd socket = connectBetween(host, kPrivateAddress, port);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!socket || !sendAll(socket.get(), "GET " + path + " HTTP/1.0\r\n\r\n")) return std::string();
    std::string body = bodyFrom(socket);
    took.push_back(std::chrono::steady_clock::now() - start);
    return body;
  }
  /// Of the fetches so far, in ms.
  int64_t median() {
    std::ranges::sort(took);
    return std::chrono::duration_cast<std::chrono::milliseconds>(took[took.size() / 2]).count();
  }
};

/// Asks for the whole film as one answer from `host`, reads `before` bytes of it, pauses, then reads on into `read`.
void readWithAPause(const std::string &host, int port, size_t before, std::chrono::seconds pause, std::string &read) {
  const Util::UniqueFd socket = connectBetween(host, kPrivateAddress, port);
  const int small = 4096;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (!socket || !sendAll(socket.get(), "GET " + kHeavyFilm + " HTTP/1.0\r\n\r\n")) return;
  char some[16 << 10];
  for (ssize_t got; read.size() < before && (got = ::recv(socket.get(), some, sizeof some, 0)) > 0;)
    read.append(some, got);
  std::this_thread::sleep_for(pause);
  read += receiveUntil(socket.get());
}

TEST_F(Endurance, ACrowdThatOpensAgainWhatIsEndedLeavesAViewerItsFetchesItsPageAndItsPause) {
  // The room holds a quarter of the limit, and each IPv4 crowd more than that from hosts that stay under their share;
  // the addresses of one /64 are one host, which holds no more than its share. A sanitizer's server takes a smaller
  // crowd and fewer fetches in the time that the test has.
  constexpr int kLimit = kSanitized ? 256 : 1024;
  constexpr size_t kHosts = 6, kEach = kSanitized ? 16 : 60, kAddresses = 17, kEachAddress = kSanitized ? 6 : 20;
  constexpr size_t kFirstHost = 10, kFetches = kSanitized ? 8 : 20;
  constexpr size_t kPausedAfter = 1 << 20, kMostMemoryKiB = 400 << 10;
  constexpr std::chrono::seconds kPause(5);
  const std::string viewer = lanHost(3), pausedViewer = lanHost(4), serverV6 = "2001:db8::1";
  enterLan(3, kFirstHost - 3 + kHosts);
  std::vector<std::string> ipv4Hosts, ipv6Addresses;
  std::string commands = "address add " + serverV6 + "/64 dev lan0 nodad\n";
  for (size_t host = 0; host < kHosts; ++host) ipv4Hosts.push_back(lanHost(kFirstHost + host));
  for (size_t address = 0; address < kAddresses; ++address) {
    ipv6Addresses.push_back("2001:db8::" + std::to_string(100 + address));
    commands += "address add " + ipv6Addresses.back() + "/64 dev lan0 nodad\n";
  }
  outputOf({"ip", "-batch", "-"}, {.input = commands});
  ASSERT_TRUE(Util::sysSetNrOpenFiles(8192));
  const std::string heavy = heavyClip();
  const std::string statusSocket = statusSocketOf("heavy");
  const struct {
    const char *crowd;
    std::string opening;
    bool fromOneSubnet;
  } cases[] = {
      {"status sockets", statusSocket, false},
      {"status sockets from the addresses of one /64", statusSocket, true},
      {"silent", "", false},
      {"silent, from the addresses of one /64", "", true},
  };
  for (const auto &[crowd, opening, fromOneSubnet] : cases) {
    Veskrun server(heavy, "heavy", {"prlimit", "--nofile=" + std::to_string(kLimit)});
    const pid_t pid = server.process.pid();
    LateViewer late{viewer, server.port};
    std::vector<std::string> expected;
    for (size_t fetch = 0; fetch < kFetches; ++fetch) expected.push_back(late.fetch(heavySegment(fetch)));
    const auto idle = late.median();
    late.took.clear();
    const std::string wholeFilm = late.fetch(kHeavyFilm);
    ASSERT_GT(wholeFilm.size(), 4 * kPausedAfter) << crowd;

    const ReopeningCrowd members(fromOneSubnet ? ipv6Addresses : ipv4Hosts, fromOneSubnet ? kEachAddress : kEach,
                                 fromOneSubnet ? serverV6 : kPrivateAddress, server.port, opening);
    // The room is full, or the subnet beyond its share: the server ends members of the crowd, which come again.
    ASSERT_TRUE(waitUntil([&] { return members.reopened > kEach; })) << crowd;

    // A viewer that reads the whole film as one answer, a little of it, then pauses, then reads on.
    std::string paused;
    std::jthread pausing([&] { readWithAPause(pausedViewer, server.port, kPausedAfter, kPause, paused); });
    // Meanwhile the viewer fetches, and now and then opens a page, whose status socket stays open.
    std::vector<Util::UniqueFd> pages;
    for (size_t fetch = 0; fetch < kFetches; ++fetch) {
      ASSERT_TRUE(late.fetch(heavySegment(fetch)) == expected[fetch]) << crowd << ", fetch " << fetch;
      if (fetch % 5 == 0) {
        const Util::UniqueFd &page = pages.emplace_back(connectBetween(viewer, kPrivateAddress, server.port));
        ASSERT_TRUE(page && sendAll(page.get(), statusSocket)) << crowd;
        ASSERT_THAT(receiveUntil(page.get(), "\r\n\r\n"), testing::StartsWith("HTTP/1.1 101 ")) << crowd;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (size_t page = 0; page < pages.size(); ++page)
      EXPECT_TRUE(stillOpen(pages[page])) << crowd << ", page " << page;
    pausing.join();
    EXPECT_EQ(paused.find("\r\n\r\n"), paused.size() - wholeFilm.size() - 4)
        << crowd << ": " << paused.size() << " bytes";
    EXPECT_TRUE(paused.ends_with(wholeFilm)) << crowd;
    std::cout << crowd << ": the viewer's median fetch " << late.median() << " ms, " << idle << " ms alone; the server "
              << memoryKiB("VmHWM", pid) / 1024 << " MiB at most; the crowd opened " << members.reopened << " again\n";
    EXPECT_TRUE(kSanitized || memoryKiB("VmHWM", pid) <= kMostMemoryKiB) << crowd << ": " << memoryKiB("VmHWM", pid);
  }
}

TEST_F(Endurance, ReadersThatStopAndConnectAgainBeforeTheyWouldWaitLeaveAViewerItsFetchesAndItsPause) {
  // More readers than the table has room for, each host under its share.
  constexpr int kLimit = 1024;
  constexpr size_t kHosts = 9, kEach = 60, kFirstHost = 10, kFetches = kSanitized ? 8 : 20;
  constexpr size_t kPausedAfter = 1 << 20, kMostMemoryKiB = 400 << 10;
  constexpr std::chrono::seconds kPause(5);
  const std::string viewer = lanHost(3), pausedViewer = lanHost(4);
  enterLan(3, kFirstHost - 3 + kHosts);
  std::vector<std::string> hosts;
  for (size_t host = 0; host < kHosts; ++host) hosts.push_back(lanHost(kFirstHost + host));
  ASSERT_TRUE(Util::sysSetNrOpenFiles(8192));
  Veskrun server(heavyClip(), "heavy", {"prlimit", "--nofile=" + std::to_string(kLimit)});
  const pid_t pid = server.process.pid();
  LateViewer late{viewer, server.port};
  std::vector<std::string> expected;
  for (size_t fetch = 0; fetch < kFetches; ++fetch) expected.push_back(late.fetch(heavySegment(fetch)));
  const auto idle = late.median();
  late.took.clear();
  const std::string wholeFilm = late.fetch(kHeavyFilm);
  ASSERT_GT(wholeFilm.size(), 4 * kPausedAfter);
  const size_t threads = threadCount(pid);

  const RestartingReaders readers(hosts, kEach, kPrivateAddress, server.port,
                                  "GET /hls/heavy/0/0_4000.ts HTTP/1.1\r\nHost: lumora\r\n\r\n",
                                  std::chrono::milliseconds(2000), std::chrono::milliseconds(500));
  ASSERT_TRUE(waitUntil([&] { return readers.opened > 2 * kHosts * kEach; }));

  std::string paused;
  std::jthread pausing([&] { readWithAPause(pausedViewer, server.port, kPausedAfter, kPause, paused); });
  // Viewers that take the film at a pace, each from a host of its own, whose client is seen now and then to take
  // nothing for a while as the server waits for room.
  constexpr size_t kPaces[] = {250 << 10, 1500 << 10};
  std::string paced[std::size(kPaces)];
  const auto wanted = [&](size_t reader) { return std::min(wholeFilm.size(), kPaces[reader] * 6); };
  std::vector<std::jthread> pacing;
  for (size_t reader = 0; reader < std::size(kPaces); ++reader)
    pacing.emplace_back([&, reader] {
      const Util::UniqueFd socket = connectBetween(lanHost(5 + reader), kPrivateAddress, server.port);
      const int small = 4096;
      ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      if (!socket || !sendAll(socket.get(), "GET " + kHeavyFilm + " HTTP/1.0\r\n\r\n")) return;
      const auto start = std::chrono::steady_clock::now();
      char some[4 << 10];
      for (ssize_t got;
           paced[reader].size() < wanted(reader) && (got = ::recv(socket.get(), some, sizeof some, 0)) > 0;) {
        paced[reader].append(some, got);
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(paced[reader].size() * 1'000'000 / kPaces[reader]));
      }
    });
  size_t mostThreads = 0, mostDescriptors = 0;
  for (size_t fetch = 0; fetch < kFetches; ++fetch) {
    mostThreads = std::max(mostThreads, threadCount(pid));
    mostDescriptors = std::max(mostDescriptors, descriptorCount(pid));
    ASSERT_TRUE(late.fetch(heavySegment(fetch)) == expected[fetch]) << "fetch " << fetch;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  pausing.join();
  pacing.clear();
  for (size_t reader = 0; reader < std::size(kPaces); ++reader) {
    const size_t body = paced[reader].find("\r\n\r\n") + 4;
    EXPECT_GE(paced[reader].size(), wanted(reader)) << "taking " << kPaces[reader] << " bytes a second";
    EXPECT_TRUE(paced[reader].compare(body, std::string::npos, wholeFilm, 0, paced[reader].size() - body) == 0);
  }
  EXPECT_EQ(paused.find("\r\n\r\n"), paused.size() - wholeFilm.size() - 4) << paused.size() << " bytes";
  EXPECT_TRUE(paused.ends_with(wholeFilm));
  std::cout << "the viewer's median fetch " << late.median() << " ms, " << idle << " ms alone; the server "
            << mostThreads << " threads, " << mostDescriptors << " descriptors, " << memoryKiB("VmHWM", pid) / 1024
            << " MiB at most; the readers opened " << readers.opened << "; " << threads << " threads before\n";
  // Those that wait hold no more than the room's quarter of the table, each with its socket and its thread's wake-up,
  // so that beside those on their way in the table never fills.
  EXPECT_LT(mostDescriptors, static_cast<size_t>(kLimit) - 16) << mostThreads << " threads";
  EXPECT_TRUE(kSanitized || memoryKiB("VmHWM", pid) <= kMostMemoryKiB) << memoryKiB("VmHWM", pid);
}

TEST_F(Endurance, AHostThatHangsOnToItsRefusalsHoldsNoMoreThanItsShare) {
  constexpr size_t kClients = 8, kShare = 64, kGreedy = 3, kViewer = 4;
  constexpr std::chrono::milliseconds kFlood(4000), kHeld(2500);
  enterLan(kGreedy, 2);
  ASSERT_TRUE(Util::sysSetNrOpenFiles(8192));
  const struct {
    const char *flood;
    std::string request;
  } cases[] = {
      {"a request that nothing serves", "GET /nosuch HTTP/1.1\r\nHost: lumora\r\n\r\n"},
      // Unread bytes behind it, which the refusal must not reset.
      {"a request that nothing serves, and more behind it",
       "GET /nosuch HTTP/1.1\r\nHost: lumora\r\n\r\n" + std::string(4000, 'x')},
      {"a head that cannot be framed", "GET /s.html HTTP/1.1\r\nHost: lumora\r\nBad header\r\n\r\n"},
  };
  for (const auto &[flood, request] : cases) {
    Veskrun server(film, "film", {"prlimit", "--nofile=4096"});
    const pid_t pid = server.process.pid();
    const auto urlOf = [&](size_t segment) {
      return "http://" + std::string(kPrivateAddress) + ":" + std::to_string(server.port) + segmentPath(segment);
    };
    std::vector<std::string> expected;
    for (size_t segment = 0; segment < kSegments; ++segment)
      expected.push_back(fetch(urlOf(segment), {"--interface", lanHost(kViewer)}).body);
    const size_t descriptors = descriptorCount(pid);

    // Each client asks on a new connection as soon as it has an answer, and closes its end only later.
    const auto until = std::chrono::steady_clock::now() + kFlood;
    std::atomic<size_t> answers = 0;
    std::vector<std::jthread> clients;
    for (size_t client = 0; client < kClients; ++client)
      clients.emplace_back([&] {
        std::deque<std::pair<std::chrono::steady_clock::time_point, Util::UniqueFd>> held;
        for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
          while (!held.empty() && held.front().first + kHeld < now) held.pop_front();
          Util::UniqueFd socket = connectBetween(lanHost(kGreedy), kPrivateAddress, server.port);
          if (socket && sendAll(socket.get(), request) && !receiveUntil(socket.get(), "\r\n\r\n").empty()) ++answers;
          held.emplace_back(now, std::move(socket));
        }
      });
    size_t mostDescriptors = 0, fetched = 0;
    while (std::chrono::steady_clock::now() < until) {
      mostDescriptors = std::max(mostDescriptors, descriptorCount(pid));
      const HttpAnswer answer =
          fetch(urlOf(fetched % kSegments), {"--interface", lanHost(kViewer), "--max-time", "10"});
      ASSERT_EQ(answer.status, "200 OK") << flood << ", fetch " << fetched << ", curl " << answer.transfer;
      ASSERT_TRUE(answer.body == expected[fetched++ % kSegments]) << flood;
    }
    clients.clear();
    // A flood, though a sanitizer slows both sides of it tenfold.
    EXPECT_GT(answers, kSanitized ? 100u : 1000u) << flood;
    // Each connection holds its socket and the descriptor that wakes its thread. Beside the share, each client may
    // have one connection on its way in, and the one that it ended on its way out.
    EXPECT_LE(mostDescriptors, descriptors + 2 * (kShare + 2 * kClients)) << flood << ", " << answers << " answers";
    EXPECT_TRUE(kSanitized || memoryKiB("VmHWM", pid) <= 150 << 10) << flood << ": " << memoryKiB("VmHWM", pid);
  }
}

void misbehave(uint16_t port, size_t turn, const std::string &request) {
  const Util::UniqueFd socket = connectTo(port);
  char some[500];
  switch (turn % 8) {
  case 0: return;
  case 1: sendAll(socket.get(), randomBytes(300, turn) + "\r\n\r\n"); return;
  case 2:
    // A head without end, now and then one that goes beyond the limit.
    sendAll(socket.get(), "GET / HTTP/1.1\r\nX: " + std::string(turn % 100 == 2 ? 2'000'000 : 3000, 'x'));
    return;
  case 3: sendAll(socket.get(), request); return;
  case 4:
    sendAll(socket.get(), request);
    for (int i = 0; i < 20; ++i) ::recv(socket.get(), some, 10, 0);
    return;
  case 5:
    sendAll(socket.get(),
            "GET /json_film.js HTTP/1.1\r\nHost: a\r\n\r\nGET /hls/film/index.m3u8 HTTP/1.1\r\nHost: a\r\n\r\n");
    break;
  case 6:
    sendAll(socket.get(), "GET /hls/other" + std::to_string(turn) + "/0/0_1.ts HTTP/1.1\r\nHost: a\r\n\r\n");
    break;
  default: sendAll(socket.get(), request); break;
  }
  ::recv(socket.get(), some, sizeof some, 0);
}

TEST_F(Endurance, ThousandsOfBadConnectionsLeaveNothingBehind) {
  constexpr size_t kConnections = kSanitized ? 2000 : 20'000, kClients = 4;
  Host host({"--debug", "0"});
  host.startStream("film", film, {"--debug", "0"});
  const std::string expected = segmentFrom(host.port, 2);
  const auto storm = [&](size_t connections) {
    std::atomic<size_t> next = 0;
    std::vector<std::jthread> clients(kClients);
    for (std::jthread &client : clients)
      client = std::jthread([&] {
        for (size_t turn = 0; (turn = next++) < connections;) {
          const std::string query = "?tkn=" + std::to_string(turn);
          misbehave(host.port, turn, "GET " + segmentPath(turn % kSegments) + query + " HTTP/1.1\r\nHost: a\r\n\r\n");
        }
      });
    while (next < connections) ASSERT_TRUE(segmentFrom(host.port, 2) == expected);
  };

  // The input's loaders, which it starts as it needs them, stay.
  constexpr size_t kLoaders = 8;
  ASSERT_TRUE(waitUntil([] { return !IPC::sharedPage::isRegistered(IPC::PageName::data("film", 0, 2)); }));
  const size_t threads = threadCount(), descriptors = descriptorCount(), pages = IPC::sharedPage::registeredCount();
  const auto settled = [&] {
    return threadCount() <= threads + kLoaders && descriptorCount() <= descriptors &&
           IPC::sharedPage::registeredCount() <= pages;
  };
  storm(kConnections / 10);
  ASSERT_TRUE(waitUntil(settled));
  const size_t warmKiB = liveMemoryKiB();
  storm(kConnections);
  EXPECT_TRUE(waitUntil(settled)) << threadCount() << " threads, " << descriptorCount() << " descriptors, "
                                  << IPC::sharedPage::registeredCount() << " pages";
  // Under a sanitizer, its own leak check stands in.
  EXPECT_TRUE(kSanitized || liveMemoryKiB() < warmKiB + 1000) << warmKiB << " KiB, then " << liveMemoryKiB();
}

TEST_F(Endurance, AViewerBesideACrowdOfThreadsLeavesNoMemoryBehindIt) {
  constexpr size_t kFetches = 80, kMiB = 1024, kMostMemoryKiB = 400 * kMiB, kMostLeftKiB = 20 * kMiB;
  constexpr size_t kHosts = 8, kReadersPerHost = 60;
  const std::string viewer = "192.0.2.3";
  // Stopped readers over loopback's usual MTU of 64 KiB would hold far more of the kernel's memory.
  enterPrivateNetwork();
  std::string addresses = "link set lo mtu 1500\naddress add " + viewer + "/24 dev lan0\n";
  for (size_t host = 0; host < 2 * kHosts; ++host) addresses += "address add " + readerHost(host) + "/24 dev lan0\n";
  outputOf({"ip", "-batch", "-"}, {.input = addresses});
  ASSERT_TRUE(Util::sysSetNrOpenFiles(8192));
  const std::string heavy = heavyClip();
  const std::string expect = "POST /heavy.html HTTP/1.1\r\nHost: lumora\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
                             "Content-Length: 3\r\n\r\n";
  const std::string read = "GET /hls/heavy/0/0_4000.ts HTTP/1.1\r\nHost: lumora\r\n\r\n";

  const struct {
    const char *crowd;
    /// Opens a connection of the crowd and sends its request.
    std::function<Util::UniqueFd(uint16_t port, size_t index)> member;
    size_t connections;
  } cases[] = {
      {"waiting for the go-ahead to send a form",
       [&](uint16_t port, size_t index) {
         Util::UniqueFd member = crowdMember(port, index);
         if (member && sendAll(member.get(), expect)) receiveUntil(member.get(), "\r\n\r\n");
         return member;
       },
       2100},
      {"two waves of readers that stopped, from 8 hosts each",
       [&](uint16_t port, size_t index) {
         Util::UniqueFd member = connectBetween(readerHost(index / kReadersPerHost), kPrivateAddress, port);
         const int small = 4096;
         ::setsockopt(member.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
         sendAll(member.get(), read);
         return member;
       },
       2 * kHosts * kReadersPerHost},
  };
  for (const auto &[crowd, member, connections] : cases) {
    Veskrun server(heavy, "heavy");
    const pid_t pid = server.process.pid();
    const auto url = [&](size_t fetch) {
      return "http://" + std::string(kPrivateAddress) + ":" + std::to_string(server.port) + "/hls/heavy/0/" +
             (fetch % 2 ? "2000_4000.ts" : "0_2000.ts");
    };
    ASSERT_EQ(fetch(url(0), {"--interface", viewer}).status, "200 OK") << crowd;
    const size_t threads = threadCount(pid), before = memoryKiB("VmRSS", pid);
    std::vector<Util::UniqueFd> members(connections);
    for (size_t i = 0; i < connections; ++i) {
      std::string why;
      ASSERT_TRUE(members[i] = joinCrowd([&] { return member(server.port, i); }, server.process, why))
          << crowd << ", member " << i << ": " << why;
    }
    // The room holds no more than 1,024 of those that wait.
    ASSERT_TRUE(waitUntil([&] { return threadCount(pid) > threads + std::min<size_t>(connections, 1024) * 9 / 10; }))
        << crowd << ": " << threadCount(pid) << " threads";
    for (size_t request = 0; request < kFetches; ++request)
      ASSERT_EQ(fetch(url(request), {"--interface", viewer, "--max-time", "20"}).status, "200 OK")
          << crowd << ", request " << request;
    members.clear();
    ASSERT_TRUE(waitUntil([&] { return threadCount(pid) <= threads; })) << crowd << ": " << threadCount(pid);
    // What a few arenas keep, where each of the crowd's many would keep some; a sanitizer's allocator keeps memory of
    // its own.
    const size_t most = memoryKiB("VmHWM", pid), after = memoryKiB("VmRSS", pid);
    EXPECT_TRUE(kSanitized || (most <= kMostMemoryKiB && after <= before + kMostLeftKiB))
        << crowd << ": " << before << " KiB before, " << most << " KiB at most, " << after << " KiB after";
  }
}

/// What a client read of one answer, and how its connection ended: 0 for an end, else the error.
struct Read {
  std::string bytes;
  int error = 0;

  std::string body() const { return bytes.substr(std::min(bytes.size(), bytes.find("\r\n\r\n") + 4)); }
};

/// Asks `to` for `path` from `from` over HTTP/1.0, through a small window, and reads the answer `rate` bytes a second a
/// quarter of a second's worth at a time, as a player or a slow link takes it.
Read readAtPace(const std::string &from, const std::string &to, int port, const std::string &path, size_t rate) {
  Read read;
  const Util::UniqueFd socket = connectBetween(from, to, port);
  const int small = 16 << 10;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (!socket || !sendAll(socket.get(), "GET " + path + " HTTP/1.0\r\n\r\n")) {
    read.error = errno;
    return read;
  }
  const auto start = std::chrono::steady_clock::now();
  char some[16 << 10];
  for (size_t quarter = 1;; ++quarter) {
    ssize_t got = 1;
    while (read.bytes.size() < quarter * rate / 4 && (got = ::recv(socket.get(), some, sizeof some, 0)) > 0)
      read.bytes.append(some, got);
    if (got <= 0) {
      read.error = got ? errno : 0;
      return read;
    }
    std::this_thread::sleep_until(start + quarter * std::chrono::milliseconds(250));
  }
}

TEST_F(Endurance, ACrowdSpreadOneToAnAddressLeavesAPlayerAtItsPaceAndAViewerOnASlowLinkEveryByte) {
  // The room holds a quarter of the limit, and each crowd more than that; a sanitizer's server takes a smaller one in
  // the time that the test has.
  constexpr size_t kScale = kSanitized ? 10 : 1;
  constexpr size_t kFilmSeconds = 10, kSlowLink = (20 << 20) / 8;
  const struct {
    const char *crowd;
    int limit;
    size_t addresses, each;
    bool statusSockets;
  } cases[] = {
      {"status sockets, one from each of 1,100 addresses", 4096 / int(kScale), 1100 / kScale, 1, true},
      {"silent, one from each of 1,100 addresses", 4096 / int(kScale), 1100 / kScale, 1, false},
      {"status sockets, two from each of 250 addresses of one /24", 1024 / int(kScale), 250 / kScale, 2, true},
  };
  enterLan(3, 3);
  const std::string player = lanHost(3), slow = lanHost(4), curled = lanHost(5);
  const std::vector<std::string> spread = spreadAddresses("10.1.", 1100 / kScale);
  std::vector<std::string> oneSubnet;
  for (size_t i = 0; i < 250 / kScale; ++i) oneSubnet.push_back(spread[i]);
  ASSERT_TRUE(Util::sysSetNrOpenFiles(8192));
  const std::string film = folder / "paced.mp4";
  ffmpeg("-f lavfi -i testsrc2=s=640x360:r=25,noise=alls=12:allf=t -t " + std::to_string(kFilmSeconds) +
             " -c:v libx264 -preset ultrafast -qp 28 -g 50",
         {film});
  const auto segment = [](size_t number) {
    return "/hls/paced/0/" + std::to_string(number * 2000) + "_" + std::to_string(number * 2000 + 2000) + ".ts";
  };
  const std::string wholeFilm = "/hls/paced/0/0_999999.ts";
  for (const auto &[crowd, limit, addresses, each, statusSockets] : cases) {
    Veskrun server(film, "paced", {"prlimit", "--nofile=" + std::to_string(limit)});
    const std::string base = "http://" + std::string(kPrivateAddress) + ":" + std::to_string(server.port);
    const std::string whole = fetch(base + wholeFilm, {"--interface", player}).body;
    std::vector<std::string> expected;
    for (size_t number = 0; number < kFilmSeconds / 2; ++number)
      expected.push_back(fetch(base + segment(number), {"--interface", slow}).body);
    ASSERT_GT(whole.size(), 2u << 20) << crowd;

    // Clients of other kinds, from an address of their own, which take turns beside the crowd.
    std::string allSegments;
    std::vector<std::string> segmentUrls;
    for (size_t number = 0; number < expected.size(); ++number) {
      allSegments += expected[number];
      segmentUrls.push_back(base + segment(number));
    }
    // Every segment in one run.
    const auto curlOf = [&](Arguments options) {
      options.insert(options.begin(), {"curl", "-sS", "--max-time", "60", "--interface", curled});
      options.insert(options.end(), segmentUrls.begin(), segmentUrls.end());
      const Outcome fetched = run(options);
      return fetched.status                  ? "curl's status " + std::to_string(fetched.status) + ": " + fetched.errors
             : fetched.output != allSegments ? "other bytes"
                                             : "";
    };
    // Its warnings fail it, told with the requests that it sent: it names the status of an error answer and the errno
    // of a connection that failed, while a segment that it failed to open with neither got no answer to its request.
    const auto hlsOf = [&](const char *persistent) {
      const Outcome played = run({"ffmpeg", "-v", "level+debug", "-http_persistent", persistent, "-i",
                                  base + "/hls/paced/index.m3u8", "-c", "copy", "-f", "null", "-"});
      std::string warnings, trail;
      std::istringstream lines(played.errors);
      for (std::string line; std::getline(lines, line);) {
        const bool warning = line.find("[warning]") != std::string::npos || line.find("[error]") != std::string::npos ||
                             line.find("[fatal]") != std::string::npos;
        if (warning) warnings += line + "\n";
        if (warning || line.find("request: GET") != std::string::npos) trail += line + "\n";
      }
      if (!played.status && warnings.empty()) return std::string();
      return "ffmpeg's status " + std::to_string(played.status) + ": " + warnings + "after:\n" + trail;
    };
    const struct {
      const char *client;
      std::function<std::string()> fetches;
    } clients[] = {
        {"curl at a limited rate, a new connection for each segment",
         [&] {
           return curlOf({"--limit-rate", "4M", "-H", "Connection: close"});
         }},
        {"curl over HTTP/1.0", [&] { return curlOf({"--http1.0"}); }},
        {"curl keeping its connection alive", [&] { return curlOf({}); }},
        {"ffmpeg's HLS over one connection", [&] { return hlsOf("1"); }},
        {"ffmpeg's HLS over a connection for each segment", [&] { return hlsOf("0"); }},
    };
    // Alone, each gets every byte.
    for (const auto &[client, fetches] : clients) ASSERT_EQ(fetches(), "") << crowd << ", " << client << " alone";
    const std::vector<std::string> hosts(spread.begin(), spread.begin() + addresses);
    const ReopeningCrowd members(each == 1 ? hosts : oneSubnet, each, kPrivateAddress, server.port,
                                 statusSockets ? statusSocketOf("paced") : "");
    ASSERT_TRUE(waitUntil([&] { return members.reopened > 0; })) << crowd;

    // All at once: a player that takes the whole film at its rate, a viewer on a link of 20 Mbit/s that takes each
    // segment on a new connection, and curl at a limited rate.
    Read played;
    std::jthread playing(
        [&] { played = readAtPace(player, kPrivateAddress, server.port, wholeFilm, whole.size() / kFilmSeconds); });
    std::vector<Read> segments;
    std::jthread viewing([&] {
      for (size_t number = 0; number < expected.size(); ++number)
        segments.push_back(readAtPace(slow, kPrivateAddress, server.port, segment(number), kSlowLink));
    });
    size_t turns = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kFilmSeconds);
         std::chrono::steady_clock::now() < until; ++turns) {
      const auto &[client, fetches] = clients[turns % std::size(clients)];
      EXPECT_EQ(fetches(), "") << crowd << ", " << client << ", turn " << turns;
    }
    playing.join();
    viewing.join();
    EXPECT_EQ(played.error, 0) << crowd << ": " << std::strerror(played.error) << " after " << played.bytes.size();
    EXPECT_TRUE(played.body() == whole) << crowd << ": the player read " << played.body().size() << " of "
                                        << whole.size();
    for (size_t number = 0; number < segments.size(); ++number) {
      EXPECT_EQ(segments[number].error, 0)
          << crowd << ", segment " << number << ": " << std::strerror(segments[number].error);
      EXPECT_TRUE(segments[number].body() == expected[number]) << crowd << ", segment " << number;
    }
    std::cout << crowd << ": the crowd opened " << members.reopened << " again, beside " << turns
              << " turns of the other clients\n";
  }
}

TEST_F(Endurance, ANeighbourOnTheSameSubnetTakesNothingOfAnotherDevice) {
  constexpr size_t kNeighbours = 64, kFetches = 10;
  enterLan(3, 1);
  const struct {
    const char *subnet;
    std::string server, device, neighbour;
  } subnets[] = {
      {"a unique local /64", "fd00:1::1", "fd00:1::2", "fd00:1::3"},
      {"the link-local fe80::/64", "fe80::1%lan0", "fe80::2%lan0", "fe80::3%lan0"},
  };
  std::string commands;
  for (const auto &subnet : subnets)
    for (const std::string &address : {subnet.server, subnet.device, subnet.neighbour})
      commands += "address add " + address.substr(0, address.find('%')) + "/64 dev lan0 nodad\n";
  outputOf({"ip", "-batch", "-"}, {.input = commands});
  ASSERT_TRUE(Util::sysSetNrOpenFiles(8192));
  const std::string heavy = heavyClip(), statusSocket = statusSocketOf("heavy");
  for (const auto &[subnet, to, device, neighbour] : subnets) {
    for (const bool downloads : {false, true}) {
      const std::string row = std::string(subnet) + (downloads ? ", 64 downloads" : ", 64 status sockets");
      Veskrun server(heavy, "heavy");
      const auto fetchFrom = [&, to = to](const std::string &from, const std::string &path) {
        Read read;
        const Util::UniqueFd socket = connectBetween(from, to, server.port);
        if (!socket || !sendAll(socket.get(), "GET " + path + " HTTP/1.0\r\n\r\n")) return read.error = errno, read;
        char some[64 << 10];
        ssize_t got;
        while ((got = ::recv(socket.get(), some, sizeof some, 0)) > 0) read.bytes.append(some, got);
        read.error = got ? errno : 0;
        return read;
      };
      std::vector<std::string> expected;
      for (size_t fetch = 0; fetch < 2; ++fetch) expected.push_back(fetchFrom(device, heavySegment(fetch)).body());
      const std::string whole = fetchFrom(device, kHeavyFilm).body();
      ASSERT_GT(whole.size(), 1u << 20) << row;

      // The neighbour, from one address: status sockets that it opens again as they are ended, or downloads, each on a
      // new connection as the last has ended.
      std::optional<ReopeningCrowd> sockets;
      if (!downloads) sockets.emplace(std::vector{neighbour}, kNeighbours, to, server.port, statusSocket);
      std::atomic<bool> done = false;
      std::atomic<size_t> resets = 0, downloaded = 0;
      std::vector<std::jthread> downloading;
      for (size_t i = 0; downloads && i < kNeighbours; ++i)
        downloading.emplace_back([&, i] {
          for (size_t fetch = i; !done; ++fetch) {
            const Read read = fetchFrom(neighbour, heavySegment(fetch));
            if (read.error == ECONNRESET) ++resets;
            if (read.body() == expected[fetch % 2]) ++downloaded;
          }
        });
      // The other device meanwhile fetches, keeps its page open, and downloads the whole film.
      const Util::UniqueFd page = connectBetween(device, to, server.port);
      ASSERT_TRUE(page && sendAll(page.get(), statusSocket)) << row;
      ASSERT_THAT(receiveUntil(page.get(), "\r\n\r\n"), testing::StartsWith("HTTP/1.1 101 ")) << row;
      Read film;
      std::jthread filming([&] { film = readAtPace(device, to, server.port, kHeavyFilm, whole.size() / 4); });
      for (size_t fetch = 0; fetch < kFetches; ++fetch) {
        const Read read = fetchFrom(device, heavySegment(fetch));
        EXPECT_EQ(read.error, 0) << row << ", fetch " << fetch << ": " << std::strerror(read.error);
        EXPECT_TRUE(read.body() == expected[fetch % 2]) << row << ", fetch " << fetch;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      filming.join();
      EXPECT_EQ(film.error, 0) << row << ": " << std::strerror(film.error);
      EXPECT_TRUE(film.body() == whole) << row << ": " << film.body().size() << " bytes of " << whole.size();
      EXPECT_TRUE(stillOpen(page)) << row;
      done = true;
      downloading.clear();
      EXPECT_EQ(resets, 0u) << row << ", of " << downloaded << " downloads";
      if (sockets) {
        EXPECT_EQ(sockets->reopened, 0u) << row;
      }
    }
  }
}

TEST_F(Endurance, AReaderThatTookSomeReadsWhatWasOnItsWayAndThenTheEndWhoeverEndsIt) {
  constexpr size_t kBefore = 1 << 20, kCrowd = 110;
  constexpr rlim_t kLimit = 400;
  const std::string heavy = heavyClip(), path = "/hls/heavy/0/0_4000.ts";
  const struct {
    const char *endedBy;
    Arguments options;
    /// Before the reader reads on: well beyond the stall, or beyond the 2 s after which it has stopped and the room may
    /// end it as soon as a stranger, counted from when the kernel's buffers are full, which a busy machine takes a
    /// while to fill.
    std::chrono::seconds pause;
    /// Silent strangers from its address, which fill the room of a quarter of the limit.
    size_t strangers;
  } cases[] = {
      {"its send stall", {"--debug", "0", "--send-stall", "3000"}, std::chrono::seconds(10), 0},
      {"the room", {"--debug", "0"}, std::chrono::seconds(8), kCrowd},
  };
  // The soft limit alone, which the room reads and which the tests after this one may raise again.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  for (const auto &[endedBy, options, pause, strangers] : cases) {
    Host host(options);
    host.startStream("heavy", heavy, {"--debug", "0"});
    const std::string whole = fetch(host.url(path)).body;
    const Util::UniqueFd reader = connectTo(host.port);
    ASSERT_TRUE(reader && sendAll(reader.get(), "GET " + path + " HTTP/1.0\r\n\r\n")) << endedBy;
    Read read;
    char some[16 << 10];
    for (ssize_t got; read.bytes.size() < kBefore && (got = ::recv(reader.get(), some, sizeof some, 0)) > 0;)
      read.bytes.append(some, got);
    std::this_thread::sleep_for(pause);
    std::vector<Util::UniqueFd> crowd;
    for (size_t i = 0; i < strangers; ++i) ASSERT_TRUE(crowd.emplace_back(connectTo(host.port))) << endedBy << i;
    // Once the room has ended a stranger, it has ended the reader, which has waited longest. Which strangers go is
    // another matter: the room counts a guest's wait from when the server's thread seated it, which on a busy machine
    // need not be the order in which they connected.
    if (strangers) {
      ASSERT_TRUE(waitUntil([&] {
        return std::ranges::any_of(crowd, [](const Util::UniqueFd &stranger) { return !stillOpen(stranger); });
      })) << endedBy;
    }
    for (ssize_t got = 1; got > 0;) {
      got = ::recv(reader.get(), some, sizeof some, 0);
      if (got > 0) read.bytes.append(some, got);
      read.error = got < 0 ? errno : 0;
    }
    EXPECT_EQ(read.error, 0) << endedBy << ": " << std::strerror(read.error) << " after " << read.bytes.size();
    EXPECT_LT(read.body().size(), whole.size()) << endedBy;
    EXPECT_TRUE(whole.starts_with(read.body())) << endedBy;
  }
}

} // namespace
