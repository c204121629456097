#include "net/websocket.h"

#include "base/timing.h"
#include "fixtures.h"
#include "net/http_parser.h"
#include "net/url.h"
#include "support/scripted_server.h"

#include <gmock/gmock.h>
#include <thread>

namespace {

using namespace Testing;
using HTTP::Websocket;
using testing::HasSubstr;

HTTP::Parser readRequest(Socket::Connection &conn) {
  HTTP::Parser request;
  while (conn && !request.Read(conn))
    if (conn.waitReadable(1000)) conn.spool();
  return request;
}

TEST(Websocket, ServesAnIndependentClient) {
  Process client(python(R"(
import asyncio, os, socket, websockets
async def main():
    listener = socket.create_server(('127.0.0.1', 0))
    print(listener.getsockname()[1], 'listening')
    async with websockets.connect('ws://test/', sock=listener.accept()[0], max_size=None) as ws:
        for message in ['text', *[os.urandom(n) for n in (0, 125, 126, 65535, 65536)], b'\n' * 3000000]:
            await ws.send(message)
            assert await ws.recv() == message
        await (await ws.ping(b'abc'))
        await ws.send(['in ', 'three ', 'parts'])
        assert await ws.recv() == 'in three parts'
asyncio.run(main())
)"));
  ASSERT_TRUE(client.waitForText("listening"));
  Socket::Connection conn("127.0.0.1", std::stoi(client.output()), true);
  HTTP::Parser response;
  Websocket server(conn, readRequest(conn), response);
  while (server.readLoop()) server.sendFrame(server.data, server.data.size(), server.frameType);
  EXPECT_EQ(client.wait(), 0) << client.errors();
}

TEST(Websocket, TalksToAnIndependentServer) {
  const uint16_t port = freePort();
  Process server(python(R"(
import asyncio, sys, websockets
async def echo(ws):
    await ws.send(ws.path + ws.request_headers['X-Guest'])
    async for message in ws:
        await ws.send(message)
async def main():
    async with websockets.serve(echo, '127.0.0.1', int(sys.argv[1])):
        print('listening')
        await asyncio.Future()
asyncio.run(main())
)",
                        {std::to_string(port)}));
  ASSERT_TRUE(server.waitForText("listening"));
  Socket::Connection conn;
  const std::map<std::string, std::string> headers{{"X-Guest", " for me"}, {"Origin", "test"}};
  Websocket client(conn, HTTP::URL(loopbackUrl(port, "/room?", "ws") + "a=b"), &headers);
  ASSERT_TRUE(client.readLoop());
  EXPECT_EQ(client.data.view(), "/room?a=bfor me");

  for (const size_t size : {7, 126, 70000}) {
    const std::string message = randomBytes(size);
    client.sendFrameHead(size, Websocket::Binary);
    client.sendFrameData(message.data(), 3);
    client.sendFrameData(message.data() + 3, size - 3);
    ASSERT_TRUE(client.readLoop());
    EXPECT_EQ(client.data.view(), message);
    EXPECT_EQ(client.frameType, Websocket::Binary);
  }
}

TEST(Websocket, ClientRefusesAServerThatDoesNotProveTheKey) {
  for (const std::string answer :
       {"200 OK\r\nContent-Length: 0", "101 Yes", "101 Yes\r\nSec-WebSocket-Accept: guess"}) {
    const ScriptedServer server({{"HTTP/1.1 " + answer + "\r\n\r\n"}});
    const HTTP::URL url("ws://me:hunter2@127.0.0.1:" + std::to_string(server.port()));
    Socket::Connection conn;
    EXPECT_THAT(fullLogOf([&] { EXPECT_FALSE(Websocket(conn, url)) << answer; }), testing::Not(HasSubstr("hunter2")));
  }
}

TEST(Websocket, ServerNeedsEveryUpgradeHeaderAndSaysWhichIsWrong) {
  const struct {
    std::string name, value;
    /// The answer, whose version header names the one that the server speaks (RFC 6455).
    std::string status;
  } spoilers[] = {
      {"Connection", "close", " 400 "},
      {"Upgrade", "h2c", " 400 "},
      {"Sec-WebSocket-Version", "8", " 426 "},
      {"Sec-WebSocket-Version", "", " 426 "},
      {"Sec-WebSocket-Key", "", " 400 "},
      {"Sec-WebSocket-Key", "x", " 400 "},
      // Of 15 and of 17 bytes, and in the alphabet of URLs.
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=", " 400 "},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZSE=", " 400 "},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZ_==", " 400 "},
  };
  HTTP::Parser sound, response;
  sound.SetHeader("Connection", "keep-alive, Upgrade");
  sound.SetHeader("Upgrade", "WebSocket");
  sound.SetHeader("Sec-WebSocket-Version", "13");
  sound.SetHeader("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
  for (const auto &[name, value, status] : spoilers) {
    SocketPair pair;
    HTTP::Parser request = sound, response;
    request.SetHeader(name, value);
    EXPECT_FALSE(Websocket(pair.connection, request, response)) << name << ": " << value;
    const std::string answer = pair.sent();
    EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1" + status)) << name << ": " << value;
    EXPECT_EQ(answer.find("Sec-WebSocket-Accept"), answer.npos) << name << ": " << value;
    EXPECT_EQ(answer.find("Sec-WebSocket-Version: 13\r\n") != answer.npos, status == " 426 ") << name << ": " << value;
  }
  SocketPair pair;
  EXPECT_TRUE(Websocket(pair.connection, sound, response));
  EXPECT_THAT(pair.sent(),
              testing::AllOf(HasSubstr(" 101 Websocket away!\r\n"), HasSubstr("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")));
}

TEST(Websocket, ReadsFramesHoweverTheyAreCut) {
  const struct {
    const char *what, *frames, *messages, *replies;
    bool staysOpen;
  } cases[] = {
      {"masked and plain", "8185 37fa213d 7f9f4d5158  827e0001 21  837f0000000000000001 3f", "1:Hello 2:! 3:? ", "",
       true},
      {"control between fragments", "0101 61  8902 7071  0081 01020304 63  8a00  8001 63", "1:abc ", "8a02 7071", true},
      {"stray continuations", "8001 78  8101 61  0001 78  8001 78  8101 62", "1:a 1:b ", "", true},
      {"close", "8101 61  8800  8101 62", "1:a ", "", false},
      {"a ping longer than 125 bytes", "8101 61  897e 007e", "1:a ", "", false},
      {"a ping in fragments", "8101 61  0901 61  8000", "1:a ", "", false},
      {"length that wraps 32 bits", "82ff 00000000fffffff8 01020304 0000", "", "", false},
      {"length that wraps 64 bits", "827f fffffffffffffff8 0000", "", "", false},
      {"too long in all", "0201 61  807f 0000000001000000", "", "", false},
      {"just short enough", "0201 61  807f 0000000000ffffff", "", "", true}};
  for (const auto &[what, frames, messages, replies, staysOpen] : cases)
    for (const size_t step : {1, 1000}) {
      SocketPair pair;
      Websocket socket(pair.connection, false);
      const std::string bytes = fromHex(frames);
      std::string read;
      for (size_t at = 0; socket && at < bytes.size(); at += step) {
        pair.connection.Received().append(bytes.substr(at, step));
        for (int call = 0; call < 5; ++call)
          if (socket.readFrame(false))
            read += std::to_string(socket.frameType) + ":" + std::string(socket.data.view()) + " ";
      }
      EXPECT_EQ(read, messages) << what;
      EXPECT_EQ(static_cast<bool>(socket), staysOpen) << what;
      EXPECT_EQ(pair.sent(), fromHex(replies)) << what;
    }
}

// Strangers can each begin a large message and never end it. Together they may hold only so much, while an ordinary
// message is never refused for what others hold.
TEST(Websocket, AServerLetsUnfinishedMessagesHoldOnlySoMuchTogether) {
  constexpr size_t kPart = 3 << 20;
  const std::string head = fromHex("82ff 0000000000ffffff 01020304"), part(kPart, 'x');
  const size_t fit = (HTTP::HeldBytes::kShared) / (kPart - HTTP::HeldBytes::kFree);
  std::vector<std::unique_ptr<SocketPair>> pairs;
  std::vector<std::unique_ptr<Websocket>> sockets;
  const auto begin = [&](std::string_view bytes) {
    pairs.push_back(std::make_unique<SocketPair>());
    sockets.push_back(std::make_unique<Websocket>(pairs.back()->connection, false));
    pairs.back()->connection.Received().append(bytes);
    EXPECT_FALSE(sockets.back()->readFrame(false));
    return static_cast<bool>(*sockets.back());
  };
  for (size_t peer = 0; peer < fit; ++peer) EXPECT_TRUE(begin(head + part)) << peer;
  EXPECT_FALSE(begin(head + part));
  // A message in fragments holds what has come of it too.
  EXPECT_FALSE(begin(fromHex("02ff 0000000000300000 01020304") + part + fromHex("80ff 0000000000000010")));
  EXPECT_TRUE(begin(head + std::string(HTTP::HeldBytes::kFree - head.size(), 'x')));
  // Those that end take their share with them.
  sockets.erase(sockets.begin());
  EXPECT_TRUE(begin(head + part));

  // A large message, once read, stays with its connection no longer than the next read.
  SocketPair pair;
  Websocket socket(pair.connection, false);
  pair.connection.Received().append(fromHex("82ff 0000000000300000 01020304") + part);
  ASSERT_TRUE(socket.readFrame(false));
  EXPECT_EQ(socket.data.size(), kPart);
  EXPECT_FALSE(socket.readFrame(false));
  EXPECT_LE(socket.data.rsize(), HTTP::HeldBytes::kFree);
  EXPECT_TRUE(socket);
}

TEST(Websocket, AServerClosesAMessageThatDripsForLongerThanItsLimit) {
  constexpr int64_t kLimitMs = 400;
  const std::string head = fromHex("817e 0100 01020304");
  const struct {
    const char *what;
    /// Sent at once, then a byte at a time.
    std::string start;
  } cases[] = {{"a message", head}, {"a frame's head", head.substr(0, 3)}};
  for (const auto &[what, start] : cases) {
    SocketPair pair;
    Websocket socket(pair.connection, false);
    socket.setMessageTimeLimit(kLimitMs);
    const int64_t begun = Util::bootMS();
    pair.connection.Received().append(start);
    // Far fewer than the message needs, over far longer than the limit.
    for (int drop = 0; drop < 200 && socket; ++drop) {
      EXPECT_FALSE(socket.readFrame(false)) << what;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pair.connection.Received().append("x");
    }
    EXPECT_FALSE(socket) << what;
    EXPECT_GE(Util::bootMS() - begun, kLimitMs) << what;
  }
  // One that comes whole, however long after the last, is read.
  SocketPair pair;
  Websocket socket(pair.connection, false);
  socket.setMessageTimeLimit(kLimitMs);
  pair.connection.Received().append(fromHex("8181 01020304") + "a");
  EXPECT_TRUE(socket.readFrame(false));
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kLimitMs));
  EXPECT_FALSE(socket.readFrame(false));
  pair.connection.Received().append(fromHex("8181 01020304") + "b");
  EXPECT_TRUE(socket.readFrame(false));
  EXPECT_TRUE(socket);
}

TEST(Websocket, AStopEndsTheWaitForAMessage) {
  SocketPair pair;
  const int pid = Util::startThread([&] { EXPECT_FALSE(Websocket(pair.connection, false).readLoop()); });
  ASSERT_TRUE(sendAll(pair.peer.get(), fromHex("8901 21")));
  EXPECT_EQ(receiveUntil(pair.peer.get(), "!"), fromHex("8a01 21"));
  Util::stopThread(pid);
  EXPECT_TRUE(Util::waitForThread(pid, 60000));
}

} // namespace
