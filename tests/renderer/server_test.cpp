#include "httpserver/server.h"

#include "netutil/socket.h"
#include "support/network.h"

#include <gmock/gmock.h>

namespace Renda::httpserver {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using testing::EndsWith;

constexpr const char *kGet = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";

class HttpServer : public testing::Test {
protected:
  /// Nothing runs out unless a test shortens it.
  Limits limits{1h, 1h, 1h, 1h, 256, 8};
  std::atomic<bool> held = false, released = false;

  void start() {
    auto listener = netutil::listenTCP(0);
    port = netutil::localPort(listener.value.get());
    server.emplace([this](Response &w, const Request &r) { handle(w, r); }, limits);
    ASSERT_FALSE(server->Serve(std::move(listener.value)));
  }

  void handle(Response &w, const Request &r) {
    if (r.path == "/held") {
      held = true;
      EXPECT_TRUE(waitUntil([&] { return released.load(); }));
    }
    w.body = r.path == "/huge" ? std::string(32 << 20, 'x')
                               : r.method + " " + r.path + " " + r.body.value_or("unusable") + ";";
  }

  Util::UniqueFd sent(std::string_view bytes) {
    Util::UniqueFd connection = connectTo(port);
    sendAll(connection.get(), bytes);
    return connection;
  }
  std::string exchange(std::string_view bytes) { return receiveUntil(sent(bytes).get(), ";"); }

  uint16_t port = 0;
  std::optional<Server> server;
};

TEST_F(HttpServer, SpeaksToCurlAndHoldsBodiesToTheLimit) {
  start();
  const auto curl = [&](Arguments options) {
    options.insert(options.begin(), {"curl", "-sS", "--noproxy", "*", loopbackUrl(port, "/p?q")});
    return outputOf(options);
  };
  EXPECT_EQ(curl({"-X", "SUBSCRIBE"}), "SUBSCRIBE /p ;");
  EXPECT_EQ(curl({"-H", "Transfer-Encoding: chunked", "-H", "Expect: 100-continue", "-d", "12345678"}),
            "POST /p 12345678;");
  EXPECT_EQ(curl({"-H", "Transfer-Encoding: chunked", "-d", "123456789"}), "POST /p unusable;");
  EXPECT_THAT(receiveUntil(sent("HEAD / HTTP/1.0\r\n\r\n").get()), EndsWith("Content-Length: 8\r\n\r\n"));

  const Util::UniqueFd cutShort = sent("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n12");
  ::shutdown(cutShort.get(), SHUT_WR);
  EXPECT_THAT(receiveUntil(cutShort.get()), EndsWith("\r\n\r\nPOST /p unusable;"));
}

TEST_F(HttpServer, EachTimeLimitCutsAPeerThatKeepsTrickling) {
  const std::pair<Clock::duration Limits::*, std::string> cases[] = {
      {&Limits::readHeader, "GET /"},
      {&Limits::readHeader, kGet + std::string("GET / HTTP/1.1\r\nSlow: ")},
      {&Limits::read, "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 999999\r\n\r\n"},
      {&Limits::write, "GET /huge HTTP/1.1\r\nHost: h\r\n\r\n"},
      {&Limits::idle, kGet}};
  for (const auto &[limit, opening] : cases) {
    limits.*limit = 100ms;
    start();
    const Util::UniqueFd connection = sent(opening);
    EXPECT_TRUE(waitUntil([&] { return !sendAll(connection.get(), "x"); }, 20s)) << opening;
    limits.*limit = 1h;
  }
}

TEST_F(HttpServer, ACrowdOfSlowPeersDisplacesOnlyItself) {
  limits.connections = 16;
  start();
  const Util::UniqueFd busy = sent("GET /held HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(waitUntil([&] { return held.load(); }));
  std::vector<Util::UniqueFd> crowd;
  for (int count = 0; count < 200; ++count) crowd.push_back(sent(count % 2 ? "" : "POST / HT"));
  EXPECT_THAT(exchange(kGet), EndsWith("GET /a ;"));
  released = true;
  EXPECT_THAT(receiveUntil(busy.get(), ";"), EndsWith("GET /held ;"));
}

TEST_F(HttpServer, ShutdownWaitsForRequestsInProgressButNotForIdlePeers) {
  start();
  const Util::UniqueFd idle = sent(kGet), busy = sent("GET /held HTTP/1.1\r\nHost: h\r\n\r\n");
  receiveUntil(idle.get(), ";");
  ASSERT_TRUE(waitUntil([&] { return held.load(); }));
  EXPECT_TRUE(server->Shutdown({.deadline = Clock::now() + 50ms}));
  EXPECT_EQ(receiveUntil(idle.get()), "");
  EXPECT_FALSE(connectTo(port));
  released = true;
  EXPECT_THAT(receiveUntil(busy.get()), EndsWith("GET /held ;"));
}

} // namespace
} // namespace Renda::httpserver
