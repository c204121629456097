#include "cloud/behaviour.h"
#include "cloud/stand_in.h"
#include "support/nginx.h"
#include "support/sanitizers.h"
#include "support/scripted_server.h"
#include "util/text.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <poll.h>
#include <sys/socket.h>

using namespace testing;
using namespace std::chrono_literals;

namespace Testing {
namespace {

uint16_t portOf(const std::string &url) { return Cloud::Url::parse(url).value().port; }

std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string name = readFile(task.path() / "comm");
    names.emplace_back(Cloud::trimEnd(name, '\n'));
  }
  return names;
}

/// Whether the server has begun to answer, or closed, without waiting for it.
bool hasAnswered(const Util::UniqueFd &player) {
  pollfd ready{player.get(), POLLIN, 0};
  return poll(&ready, 1, 0) == 1;
}

/// The lines that the range server logs while `action` runs and winds down.
std::vector<std::string> linesLoggedBy(const std::function<void()> &action) {
  internal::CaptureStderr();
  action();
  EXPECT_TRUE(workersEnd());
  return split(internal::GetCapturedStderr());
}

struct Serve : Test {
  Serve() {
    writeFile(folder / "film", film);
    writeFile(folder / "empty", "");
  }

  const TempDir folder;
  const std::string film = randomBytes(1000);
  const Handle handle{"fs", {{"root", folder.path()}}};
};

TEST_F(Serve, StartsOnceAndAnewAfterAStop) {
  const std::string base = taken(lmrc_serve_start(handle.get())).value();
  EXPECT_THAT(base, MatchesRegex("http://127.0.0.1:[1-9][0-9]*/[0-9a-f]{32}/"));
  EXPECT_EQ(taken(lmrc_serve_start(handle.get())), base);
  EXPECT_EQ(handle.urlFor("///Movies//a b?#%é~.mkv"), base + "Movies//a%20b%3F%23%25%C3%A9~.mkv");
  EXPECT_EQ(taken(lmrc_url_for(handle.get(), nullptr)), base);

  lmrc_serve_stop(handle.get());
  EXPECT_FALSE(connectTo(portOf(base)));
  EXPECT_EQ(lmrc_url_for(handle.get(), "film"), nullptr);
  EXPECT_THAT(handle.urlFor(""), Not(EndsWith(base.substr(base.size() - 34))));
}

TEST_F(Serve, WritesExactHeads) {
  const std::string url = handle.urlFor("film"),
                    common = "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
  const Answer whole = fetch(url + "?ignored"), head = fetch(url, "", "HEAD");
  EXPECT_EQ(whole.head, "HTTP/1.1 200 OK\r\n" + common + "Content-Length: 1000\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(whole.body, film);
  EXPECT_EQ(head.head + head.body, whole.head);
  EXPECT_EQ(fetch(url, "Range: bytes=100-\r\n").head,
            "HTTP/1.1 206 Partial Content\r\n" + common +
                "Content-Length: 900\r\nContent-Range: bytes 100-999/1000\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(fetch(handle.urlFor("empty")).head, AllOf(HasSubstr("200 OK"), HasSubstr("Content-Length: 0\r\n")));
  EXPECT_EQ(fetch(handle.urlFor("empty"), "Range: bytes=-1\r\n").head,
            "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\nContent-Length: 0\r\nConnection: "
            "close\r\n\r\n");
}

TEST_F(Serve, EvaluatesRanges) {
  const std::string range = "Range: bytes=1-2", filler = "X: " + std::string(16384 - 18 - 5, 'x') + "\r\n";
  const std::tuple<std::string, std::string, size_t, size_t> cases[] = {
      {"Range: bytes=0-0", "206", 0, 1},
      {"Range: bytes=-10", "206", 990, 10},
      {"Range: bytes=-5000", "206", 0, 1000},
      {"Range: bytes=990-18446744073709551615", "206", 990, 10},
      {"RANGE:\u00A0BYTES= 0 - 1 ,5-9", "206", 0, 2},
      {range + "\r\nRange: items=0-1", "206", 1, 2},
      {range + "\r\nRange: bytes=abc", "200", 0, 1000},
      {"Range: bytes=+1-2", "200", 0, 1000},
      {"Range: bytes=1-18446744073709551616", "200", 0, 1000},
      {"Range : bytes=1-2", "200", 0, 1000},
      {filler + range, "206", 1, 2},
      {"X" + filler + range, "200", 0, 1000},
      {"Range: bytes=1000-", "416", 0, 0},
      {"Range: bytes=-0", "416", 0, 0},
      {"Range: bytes=5-3", "416", 0, 0},
  };
  for (const auto &[headers, status, offset, length] : cases) {
    const Answer answer = fetch(handle.urlFor("film"), headers + "\r\n");
    EXPECT_TRUE(answer.status.starts_with(status) && answer.body == film.substr(offset, length))
        << headers.substr(0, 60) << ": " << answer.status;
  }
}

TEST_F(Serve, RefusesWhatItShould) {
  const std::string base = handle.urlFor(""), origin = loopbackUrl(portOf(base)),
                    token = base.substr(origin.size() + 1, 32);
  EXPECT_EQ(fetch(origin + "/?" + token).status, "403 Forbidden");
  EXPECT_EQ(fetch(origin + "/" + std::string(32, '0') + "/film", "", "POST").status, "403 Forbidden");
  EXPECT_EQ(fetch(base + "film", "", "get").status, "405 Method Not Allowed");
  EXPECT_EQ(fetch(base + "film", "X: \xFF\r\n").status, "");
  EXPECT_EQ(fetch(base + "film", "", "").status, "403 Forbidden");
  EXPECT_EQ(fetch(base + std::string(17'000, 'a')).status, "");
  EXPECT_THAT(linesLoggedBy([&] {
                EXPECT_EQ(fetch(origin + "//" + token).status, "400 Bad Request");
                EXPECT_EQ(fetch(base + "a%20b%2Fc+%0A%C2%9B%zz%4").status, "404 Not Found");
              }),
              ElementsAre("[serve] stat is directory path=/",
                          R"([serve] stat failed path=/a b/c+\n\xc2\x9b%zz%4 kind=NotFound)"));
}

TEST_F(Serve, AnswersEveryLoopbackAddress) {
  EXPECT_TRUE(outputOf({"curl", "-sSf", "--interface", "127.0.0.2", handle.urlFor("film")}) == film);
}

TEST_F(Serve, AnswersAPlayerThatHasClosedItsSendingSide) {
  const std::string url = handle.urlFor("film");
  const Util::UniqueFd player = connectTo(portOf(url));
  sendAll(player.get(), "GET " + url.substr(url.find('/', 7)) + "\nRange: bytes=5-");
  shutdown(player.get(), SHUT_WR);
  EXPECT_EQ(answerOn(player).body, film.substr(5));
}

TEST_F(Serve, DropsAClientThatNeverFinishesItsRequest) {
  Cloud::setTimeouts({.head = 100ms});
  const Util::UniqueFd client = connectTo(portOf(handle.urlFor("")));
  sendAll(client.get(), "GET /");
  char byte;
  EXPECT_EQ(recv(client.get(), &byte, 1, 0), 0);
}

TEST_F(Serve, RemembersASizeForAWhile) {
  for (const auto &[lifetime, length] : {std::pair(300s, "Length: 1\r"), std::pair(0s, "Length: 2\r")}) {
    Cloud::setTimeouts({.sizeCache = lifetime});
    lmrc_serve_stop(handle.get());
    writeFile(folder / "growing", "1");
    fetch(handle.urlFor("growing"));
    writeFile(folder / "growing", "12");
    EXPECT_THAT(fetch(handle.urlFor("growing")).head, HasSubstr(length));
  }
}

TEST_F(Serve, DropsAPlayerThatReadsNothing) {
  Cloud::setTimeouts({.stall = 1s});
  const LargeFile large(folder / "large");
  Util::UniqueFd player;
  const auto lines = linesLoggedBy([&] {
    player = startRequest(handle.urlFor("large"));
    receiveUntil(player.get(), "\r\n\r\n");
  });
  EXPECT_THAT(lines, ElementsAre("[serve] stalled 1s, closing path=/large",
                                 StartsWith("[serve] short write path=/large want=")));
}

/// A storage whose reads of "film" break as the test says.
struct Trouble : Test {
  Reply answer(const Asked &asked) const {
    if (asked.url.path == "/silent") return {.status = 0, .stall = true};
    if (asked.url.path != "/film") return {std::stoi(asked.url.path.substr(1))};
    Reply reply = fileReply(asked, film);
    reply.cutAfter = cutAfter;
    reply.stall = stall;
    return reply;
  }

  const std::string film = randomBytes(5000);
  std::atomic<size_t> cutAfter = 0;
  std::atomic<bool> stall = false;
  const StandIn storage{[this](const Asked &asked) { return answer(asked); }};
  Handle handle{"http", {{"endpoint", storage.url()}}};
};

TEST_F(Trouble, AFailedStatBecomesAStatus) {
  EXPECT_EQ(fetch(handle.urlFor("429")).status, "429 Too Many Requests");
  EXPECT_EQ(fetch(handle.urlFor("501")).status, "501 Not Implemented");
  EXPECT_EQ(fetch(handle.urlFor("500")).status, "502 Bad Gateway");
}

TEST_F(Trouble, ASlowStatIsAnsweredAndCancelled) {
  Cloud::setTimeouts({.idle = 1h, .stat = 1s});
  EXPECT_THAT(linesLoggedBy([&] { EXPECT_EQ(fetch(handle.urlFor("silent")).status, "504 Gateway Timeout"); }),
              ElementsAre("[serve] stat timed out after 1s path=/silent"));
}

TEST_F(Trouble, IsolatedFailuresLeaveTheBodyUnbroken) {
  Cloud::setTimeouts({.retryPause = 1ms});
  cutAfter = 1000;
  EXPECT_THAT(linesLoggedBy([&] { EXPECT_EQ(fetch(handle.urlFor("film")).body, film); }),
              AllOf(SizeIs(4), Each(EndsWith(" stall=1"))));
}

TEST_F(Trouble, ThreeFailuresInARowEndTheTransfer) {
  EXPECT_THAT(linesLoggedBy([&] { EXPECT_EQ(fetch(handle.urlFor("film"), "Range: bytes=7-\r\n").body, ""); }),
              ElementsAre(StartsWith("[serve] read failed path=/film at=7 err=Unexpected (temporary) at read"),
                          EndsWith(" stall=2"), EndsWith(" stall=3"),
                          "[serve] short write path=/film want=4993 got=0"));
}

TEST(Trickle, EndsTheTransferAfterThreeReadersInARow) {
  Cloud::setTimeouts({.leastRate = 64 << 10, .rateWindow = 300ms, .retryPause = 1ms});
  const std::string film = randomBytes(400 << 10), size = std::to_string(film.size());
  const ScriptedServer storage([&](const std::string &request, size_t) -> ScriptedServer::Reply {
    if (request.starts_with("HEAD")) return {httpResponse("200 OK", "", "", film.size())};
    const size_t first = std::stoul(headerOf(request, "range").substr(6));
    const std::string range =
        "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(film.size() - 1) + "/" + size + "\r\n";
    return {.bytes = httpResponse("206 Partial Content", film.substr(first), range), .perKiB = 50ms};
  });
  const Handle handle("http", {{"endpoint", storage.url()}});
  const auto lines = linesLoggedBy([&] { EXPECT_LT(fetch(handle.urlFor("film")).body.size(), film.size()); });
  EXPECT_THAT(lines, ElementsAre(AllOf(StartsWith("[serve] read failed path=/film at="),
                                       HasSubstr("the server sent fewer than 65536 bytes/s over 300 ms stall=1")),
                                 EndsWith(" stall=2"), EndsWith(" stall=3"),
                                 StartsWith("[serve] short write path=/film want=" + size + " got=")));
}

TEST_F(Serve, AFileThatHasShrunkEndsUnexpectedly) {
  Cloud::setTimeouts({.retryPause = 1ms});
  fetch(handle.urlFor("film"), "", "HEAD");
  writeFile(folder / "film", "short");
  EXPECT_THAT(linesLoggedBy([&] { EXPECT_EQ(fetch(handle.urlFor("film")).body, "short"); }),
              Contains("[serve] read failed path=/film at=5 err=unexpected eof stall=3"));
}

TEST_F(Trouble, AStalledStorageIsCancelled) {
  Cloud::setTimeouts({.idle = 1h, .stall = 2s});
  cutAfter = 1000;
  stall = true;
  EXPECT_THAT(linesLoggedBy([&] { EXPECT_EQ(fetch(handle.urlFor("film")).body, film.substr(0, 1000)); }),
              ElementsAre("[serve] remote read timed out after 2s path=/film at=1000",
                          "[serve] short write path=/film want=5000 got=1000"));
}

TEST_F(Trouble, ANinthReaderIsRefusedUntilAPlayerLeavesAndFreeingEndsThemAll) {
  Cloud::setTimeouts({.idle = 1h, .stall = 1h, .readerSlot = 2s});
  stall = true;
  const std::string url = handle.urlFor("film");
  std::vector<Util::UniqueFd> players;
  const auto admit = [&] {
    players.push_back(startRequest(url));
    EXPECT_THAT(receiveUntil(players.back().get(), "\r\n\r\n"), HasSubstr("200 OK"));
  };
  for (int i = 0; i < 8; ++i) admit();
  EXPECT_EQ(fetch(url, "", "HEAD").status, "503 Service Unavailable");
  // Linux keeps 15 bytes of a thread's name, and refuses to set a longer one.
  EXPECT_THAT(threadNames(), AllOf(Contains("lmrc-runtime"), Contains("lmrc-remote-rea")));
  players.erase(players.begin());
  admit();

  handle.free();
  for (const Util::UniqueFd &player : players) EXPECT_EQ(receiveUntil(player.get()), "");
  EXPECT_TRUE(workersEnd());
}

TEST(Places, EightPlayersOfASlowServiceLeaveAnotherHandlesPlayersTheirRanges) {
  // The limits as shipped, whatever a test before it in this process set: a least rate would end these players.
  Cloud::setTimeouts({});
  const std::string film = randomBytes(1 << 20), size = std::to_string(film.size());
  // Honest but slow: 20 KiB a second, for as long as a player reads.
  const ScriptedServer slow([&](const std::string &request, size_t) -> ScriptedServer::Reply {
    if (request.starts_with("HEAD")) return {httpResponse("200 OK", "", "", film.size())};
    const std::string range = "Content-Range: bytes 0-" + std::to_string(film.size() - 1) + "/" + size + "\r\n";
    return {.bytes = httpResponse("206 Partial Content", film, range), .perKiB = 50ms};
  });
  Handle nas("http", {{"endpoint", slow.url()}});
  const std::string url = nas.urlFor("film");
  std::vector<Util::UniqueFd> players;
  for (int i = 0; i < 8; ++i) {
    players.push_back(startRequest(url, "Range: bytes=0-\r\n"));
    ASSERT_THAT(receiveUntil(players.back().get(), "\r\n\r\n"), HasSubstr("206 Partial Content"));
  }
  EXPECT_EQ(fetch(url, "", "HEAD").status, "503 Service Unavailable");

  const TempDir folder;
  writeFile(folder / "film", film);
  const Handle other("fs", {{"root", folder.path()}});
  for (const char *range : {"bytes=5-", "bytes=-1000", "bytes=0-0"}) {
    const Answer answer = fetch(other.urlFor("film"), "Range: " + std::string(range) + "\r\n");
    EXPECT_EQ(answer.status, "206 Partial Content") << range;
  }
  EXPECT_TRUE(fetch(other.urlFor("film"), "Range: bytes=5-\r\n").body == film.substr(5));
  // The slow service's players were served all the while.
  const std::string later = film.substr(40 << 10, 16);
  for (const Util::UniqueFd &player : players) EXPECT_TRUE(Cloud::contains(receiveUntil(player.get(), later), later));

  nas.free();
  for (const Util::UniqueFd &player : players) receiveUntil(player.get());
  EXPECT_TRUE(workersEnd());
}

TEST(Places, StatsOfASilentServiceLeaveAnotherHandlesStatsTheirPlaces) {
  Cloud::setTimeouts({.idle = 1h, .stat = 1h});
  std::optional<StandIn> silent(std::in_place, [](const Asked &) { return Reply{.status = 0, .stall = true}; });
  const Handle nas("http", {{"endpoint", silent->url()}});
  std::vector<Util::UniqueFd> players;
  for (int i = 0; i < 40; ++i) players.push_back(startRequest(nas.urlFor(std::to_string(i))));
  ASSERT_TRUE(waitUntil([&] { return silent->requests().size() == 32; }));

  const TempDir folder;
  writeFile(folder / "film", "abc");
  const Handle other("fs", {{"root", folder.path()}});
  EXPECT_EQ(fetch(other.urlFor("film")).body, "abc");
  // While those of the silent service still wait.
  EXPECT_EQ(std::ranges::count_if(players, hasAnswered), 0);

  silent.reset();
  for (const Util::UniqueFd &player : players) EXPECT_EQ(answerOn(player).status, "502 Bad Gateway");
  EXPECT_TRUE(workersEnd());
}

TEST(ServeStats, HoldNoMoreTogetherThanTheAnswersMay) {
  // The stats end when the test lets them: until then, each holds what it has read.
  Cloud::setTimeouts({.idle = 1h, .leastRate = 0, .call = 1h, .stat = 1h});
  // A drive's answer is read whole; WebDAV's is read as it arrives, and holds little.
  std::string body = R"({"type":"file","size":1,"padding":")";
  body.resize(60 << 20, 'x');
  // Each answer stops short of its end.
  std::optional<StandIn> storage(std::in_place, [&](const Asked &) {
    return Reply{200, body, {}, body.size() - 1, true};
  });
  Cloud::divertOrigin("https://cloud-api.yandex.net", storage->url());
  const Handle handle("yandex-disk", {{"access_token", "t"}});
  std::vector<Util::UniqueFd> players;
  for (int i = 0; i < 8; ++i) players.push_back(startRequest(handle.urlFor(std::to_string(i))));
  // Every stat has been refused, or has been sent all of its answer and holds it. A sanitizer on a busy machine may
  // take minutes over 480 MB.
  ASSERT_TRUE(waitUntil([&] { return std::ranges::count_if(players, hasAnswered) + storage->stalled() == 8; }, 5min));

  std::map<std::string, int> refusals;
  for (auto player = players.begin(); player != players.end();)
    if (hasAnswered(*player)) {
      ++refusals[answerOn(*player).status];
      player = players.erase(player);
    } else {
      ++player;
    }
  // 256 MiB hold four answers of 60 MB.
  EXPECT_THAT(refusals, ElementsAre(Pair("502 Bad Gateway", Ge(4))));
  EXPECT_THAT(players, Not(IsEmpty()));
  storage.reset();
  for (const Util::UniqueFd &player : players) EXPECT_EQ(answerOn(player).status, "502 Bad Gateway");
  EXPECT_TRUE(workersEnd());
}

TEST(Scrubbing, TwoHundredDroppedRequestsLoseNothing) {
  Cloud::setTimeouts({.readerSlot = 30s});
  const TempDir folder;
  const LargeFile film(folder / "film");
  const Nginx nginx(folder.path());
  const Handle handle("http", {{"endpoint", nginx.url()}});
  const std::string url = handle.urlFor("film");
  fetch(url, "", "HEAD");
  ASSERT_TRUE(workersEnd());
  // The transport may keep eight idle sessions, each with a socket and a pair for waking it.
  const size_t threads = threadCount(), descriptors = descriptorCount() + 8 * 3;

  linesLoggedBy([&] {
    for (size_t i = 0; i < 200; ++i) {
      const Util::UniqueFd player = startRequest(url, "Range: bytes=" + std::to_string(i * 4099) + "-\r\n");
      if (i % 3 == 0) continue;
      const std::string bytes =
          receiveUntil(player.get(), i % 3 == 1 ? "\r\n\r\n" : film.start.substr(i * 4099 + 5000, 16));
      ASSERT_TRUE(bytes.starts_with("HTTP/1.1 206"));
      ASSERT_TRUE(film.holds(i * 4099, bytes.substr(bytes.find("\r\n\r\n") + 4)));
    }
  });
  EXPECT_TRUE(waitUntil([&] { return threadCount() <= threads && descriptorCount() <= descriptors; }));
  EXPECT_TRUE(fetch(url, "Range: bytes=7-100006\r\n").body == film.start.substr(7, 100'000));
}

} // namespace
} // namespace Testing
