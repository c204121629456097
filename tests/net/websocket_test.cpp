/*
 * Drives both ends of the WebSocket code, first against an independent Python library and then
 * with hand-made bytes over a socket pair. The handshake runs in the constructors that take a
 * request or a URL; those that take a flag start directly at frames, as client for true and as
 * server for false. Received bytes are appended to the connection's buffer and readFrame is called
 * without blocking, so a test decides how frames are cut. What the socket sends back is compared
 * byte by byte.
 */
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

// Collects input until a whole request has been parsed. It also returns when the connection is
// lost, in which case the request may be incomplete.
HTTP::Parser readRequest(Socket::Connection &conn) {
  HTTP::Parser request;
  while (conn && !request.Read(conn))
    if (conn.waitReadable(1000)) conn.spool();
  return request;
}

TEST(Websocket, ServesAnIndependentClient) {
  // Python listens and this side connects, although this side then plays the server, so the system
  // can pick the port. The sizes 125, 126, 65535 and 65536 lie on both sides of the points where a
  // frame's length field grows.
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
  // The output begins with the port, and stoi stops at the space after it. Waiting for the word
  // that follows ensures that the number is complete.
  Socket::Connection conn("127.0.0.1", std::stoi(client.output()), true);
  HTTP::Parser response;
  Websocket server(conn, readRequest(conn), response);
  while (server.readLoop()) server.sendFrame(server.data, server.data.size(), server.frameType);
  // Python exits with 0 only if its assertions held, so this is where the echoed messages are
  // judged.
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
  // The server greets with the path it saw and the guest header. The header was given as " for
  // me", and HTTP does not count the space before a value.
  EXPECT_EQ(client.data.view(), "/room?a=bfor me");

  // One size for each form of the length field: 7 bits, 16 bits and 64 bits.
  for (const size_t size : {7, 126, 70000}) {
    const std::string message = randomBytes(size);
    client.sendFrameHead(size, Websocket::Binary);
    // A client masks with a four-byte key that repeats over the whole payload. The second call
    // starts at byte 3, so it must go on with the key's fourth byte and not begin again at the
    // first.
    client.sendFrameData(message.data(), 3);
    client.sendFrameData(message.data() + 3, size - 3);
    ASSERT_TRUE(client.readLoop());
    EXPECT_EQ(client.data.view(), message);
    EXPECT_EQ(client.frameType, Websocket::Binary);
  }
}

TEST(Websocket, ClientRefusesAServerThatDoesNotProveTheKey) {
  // The three answers are no upgrade at all, an upgrade without proof and one with a wrong proof.
  // The status 101 alone must not be enough.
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
  // A sound request, from which each case below spoils one header, so that a refusal can have just
  // one cause. Connection is a list here and Upgrade has capitals, so both must be matched as
  // tokens without regard to case.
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
    // A refusal must not carry the proof that would let a client believe in the upgrade.
    EXPECT_EQ(answer.find("Sec-WebSocket-Accept"), answer.npos) << name << ": " << value;
    EXPECT_EQ(answer.find("Sec-WebSocket-Version: 13\r\n") != answer.npos, status == " 426 ") << name << ": " << value;
  }
  // Shows that the request is accepted when nothing is spoiled; without this the refusals above
  // would prove little. Key and answer are the sample pair of RFC 6455.
  SocketPair pair;
  EXPECT_TRUE(Websocket(pair.connection, sound, response));
  EXPECT_THAT(pair.sent(),
              testing::AllOf(HasSubstr(" 101 Websocket away!\r\n"), HasSubstr("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")));
}

TEST(Websocket, ReadsFramesHoweverTheyAreCut) {
  // Of a client, as a server reads them: masked, most with a key of zeros to keep the payload legible. A Close goes
  // back for each that ends the connection, with the code that says why (RFC 6455).
  const struct {
    // Messages are written as type, colon, payload and a space, with 1 for text and 2 for binary.
    // In the first case 85 means masked with length 5, and 7f xor 37 gives 48, the H of Hello.
    // Among the replies 8a is a pong and 88 a Close, where 03ea is 1002, 03ef is 1007 and 03f1 is
    // 1009. The limit counts fragments together: 1 + 0xffffff bytes pass, one more does not.
    const char *what, *frames, *messages, *replies;
    bool staysOpen;
  } cases[] = {
      {"each size of length", "8185 37fa213d 7f9f4d5158  82fe0001 00000000 21  82ff0000000000000001 00000000 3f",
       "1:Hello 2:! 2:? ", "", true},
      {"control between fragments",
       "0181 00000000 61  8982 00000000 7071  0081 01020304 63  8a80 00000000  8081 00000000 63", "1:abc ", "8a02 7071",
       true},
      {"close", "8181 00000000 61  8880 00000000  8181 00000000 62", "1:a ", "8800", false},
      {"close with a code and a reason", "8885 00000000 0fa0 627965", "", "8802 0fa0", false},
      {"a ping longer than 125 bytes", "8181 00000000 61  89fe 007e 00000000", "1:a ", "8802 03ea", false},
      {"a ping in fragments", "8181 00000000 61  0981 00000000 61  8080 00000000", "1:a ", "8802 03ea", false},
      {"length that wraps 32 bits", "82ff 00000000fffffff8 01020304 0000", "", "8802 03f1", false},
      {"length that wraps 64 bits", "82ff fffffffffffffff8 00000000 0000", "", "8802 03f1", false},
      {"too long in all", "0281 00000000 61  80ff 0000000001000000 00000000", "", "8802 03f1", false},
      {"just short enough", "0281 00000000 61  80ff 0000000000ffffff 00000000", "", "", true},
      // What RFC 6455 has a peer fail the connection for, with 1002, or 1007 for text that is not UTF-8.
      {"unmasked", "8181 00000000 61  8101 62", "1:a ", "8802 03ea", false},
      {"the first reserved bit", "c181 00000000 61", "", "8802 03ea", false},
      {"the second reserved bit", "a181 00000000 61", "", "8802 03ea", false},
      {"the third reserved bit", "9181 00000000 61", "", "8802 03ea", false},
      {"a reserved data opcode", "8381 00000000 61", "", "8802 03ea", false},
      {"a reserved control opcode", "8b80 00000000", "", "8802 03ea", false},
      {"a continuation without a start", "8181 00000000 61  8081 00000000 78  8181 00000000 62", "1:a ", "8802 03ea",
       false},
      {"a new message inside a fragmented one", "0181 00000000 61  8181 00000000 62", "", "8802 03ea", false},
      {"text that is not UTF-8", "8181 00000000 61  8182 00000000 c328", "1:a ", "8802 03ef", false},
      {"a surrogate", "8183 00000000 eda080", "", "8802 03ef", false},
      {"a character cut between fragments", "0181 00000000 c3  8081 00000000 a9  8281 00000000 ff",
       "1:\xc3\xa9 2:\xff ", "", true},
      {"a close of one byte", "8881 00000000 03", "", "8802 03ea", false},
      {"a close with a code that stands for none", "8882 00000000 03ed", "", "8802 03ea", false},
      {"a close with a code of no meaning", "8882 00000000 07d0", "", "8802 03ea", false},
      {"a close whose reason is not UTF-8", "8883 00000000 03e8 ff", "", "8802 03ef", false},
  };
  // A step of 1 makes every byte a possible cut, while 1000 exceeds the longest case and delivers
  // it in one piece. Both must give the same result.
  for (const auto &[what, frames, messages, replies, staysOpen] : cases)
    for (const size_t step : {1, 1000}) {
      SocketPair pair;
      Websocket socket(pair.connection, false);
      const std::string bytes = fromHex(frames);
      std::string read;
      for (size_t at = 0; socket && at < bytes.size(); at += step) {
        pair.connection.Received().append(bytes.substr(at, step));
        // One append can complete several frames, and a call hands out at most one message. Five
        // calls are enough for the three messages that the longest case yields.
        for (int call = 0; call < 5; ++call)
          if (socket.readFrame(false))
            read += std::to_string(socket.frameType) + ":" + std::string(socket.data.view()) + " ";
      }
      EXPECT_EQ(read, messages) << what;
      EXPECT_EQ(static_cast<bool>(socket), staysOpen) << what;
      EXPECT_EQ(pair.sent(), fromHex(replies)) << what;
    }
}

// A client takes its server's frames unmasked, and fails a masked one, with a Close that it masks in turn.
TEST(Websocket, AClientFailsAMaskedFrame) {
  SocketPair pair;
  Websocket client(pair.connection, true);
  pair.connection.Received().append(fromHex("8101 61  8181 00000000 62"));
  EXPECT_TRUE(client.readFrame(false));
  EXPECT_EQ(client.data.view(), "a");
  EXPECT_FALSE(client.readFrame(false));
  EXPECT_FALSE(client);
  const std::string close = pair.sent();
  // Two bytes of head, four of key and two of code. The key is not known beforehand, so the code
  // at bytes 6 and 7 is unmasked with bytes 2 and 3 before it is compared.
  ASSERT_EQ(close.size(), 8u);
  EXPECT_EQ(close.substr(0, 2), fromHex("8882"));
  EXPECT_EQ(std::string({static_cast<char>(close[2] ^ close[6]), static_cast<char>(close[3] ^ close[7])}),
            fromHex("03ea"));
}

// Strangers can each begin a large message and never end it. Together they may hold only so much, while an ordinary
// message is never refused for what others hold.
TEST(Websocket, AServerLetsUnfinishedMessagesHoldOnlySoMuchTogether) {
  constexpr size_t kPart = 3 << 20;
  // The head announces 16,777,215 bytes and only 3 MiB follow, so the message stays unfinished.
  const std::string head = fromHex("82ff 0000000000ffffff 01020304"), part(kPart, 'x');
  // The first kFree bytes of a connection do not count towards the shared amount, so each peer
  // takes kPart less kFree of it. The division rounds down, which leaves too little for one more.
  const size_t fit = (HTTP::HeldBytes::kShared) / (kPart - HTTP::HeldBytes::kFree);
  // Each socket works on the connection of its pair. Separate allocations keep those connections
  // in place while the vector grows, and declaring the pairs first means that the sockets are
  // destroyed before them.
  std::vector<std::unique_ptr<SocketPair>> pairs;
  std::vector<std::unique_ptr<Websocket>> sockets;
  // Starts one more peer and tells whether its socket is still open after reading the bytes. No
  // message may come out in either case.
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
  // Head and payload together are exactly kFree, so this peer takes nothing from the shared amount
  // and is accepted although that is used up.
  EXPECT_TRUE(begin(head + std::string(HTTP::HeldBytes::kFree - head.size(), 'x')));
  // Those that end take their share with them.
  sockets.erase(sockets.begin());
  EXPECT_TRUE(begin(head + part));

  // A large message, once read, stays with its connection no longer than the next read.
  SocketPair pair;
  Websocket socket(pair.connection, false);
  pair.connection.Received().append(fromHex("82ff 0000000000300000 01020304") + part);
  // The other sockets still hold their shares here, yet a message of the same size that has
  // arrived whole is read.
  ASSERT_TRUE(socket.readFrame(false));
  EXPECT_EQ(socket.data.size(), kPart);
  EXPECT_FALSE(socket.readFrame(false));
  EXPECT_LE(socket.data.rsize(), HTTP::HeldBytes::kFree);
  EXPECT_TRUE(socket);
}

TEST(Websocket, AServerClosesAMessageThatDripsForLongerThanItsLimit) {
  constexpr int64_t kLimitMs = 400;
  const std::string head = fromHex("81fe 0100 01020304");
  // Neither start can be completed by 200 drops. The first needs 256 bytes of payload. In the
  // second the first "x" (0x78) completes the length as 0x0178, so 376 bytes would have to follow
  // the key.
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
    // The clock was read before the first byte arrived, so a socket that closed early would show
    // here.
    EXPECT_GE(Util::bootMS() - begun, kLimitMs) << what;
  }
  // One that comes whole, however long after the last, is read.
  SocketPair pair;
  Websocket socket(pair.connection, false);
  socket.setMessageTimeLimit(kLimitMs);
  pair.connection.Received().append(fromHex("8181 01020304") + "a");
  EXPECT_TRUE(socket.readFrame(false));
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kLimitMs));
  // Twice the limit has passed with no message begun, so this read must find nothing and leave the
  // socket open.
  EXPECT_FALSE(socket.readFrame(false));
  pair.connection.Received().append(fromHex("8181 01020304") + "b");
  EXPECT_TRUE(socket.readFrame(false));
  EXPECT_TRUE(socket);
}

TEST(Websocket, AStopEndsTheWaitForAMessage) {
  SocketPair pair;
  const int pid = Util::startThread([&] { EXPECT_FALSE(Websocket(pair.connection, false).readLoop()); });
  // A ping with "!" as payload. Its pong proves that the thread has entered readLoop, so the stop
  // below meets a running loop and not a thread that has yet to start.
  ASSERT_TRUE(sendAll(pair.peer.get(), fromHex("8981 00000000 21")));
  EXPECT_EQ(receiveUntil(pair.peer.get(), "!"), fromHex("8a01 21"));
  Util::stopThread(pid);
  EXPECT_TRUE(Util::waitForThread(pid, 60000));
}

} // namespace
