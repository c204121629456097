#include "support/curl.h"
#include "support/files.h"
#include "support/host.h"
#include "support/media.h"
#include "support/nginx.h"
#include "support/veskrun.h"

#include <csignal>
#include <future>
#include <gmock/gmock.h>
#include <poll.h>
#include <sstream>

namespace {

using namespace Testing;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using namespace std::string_literals;

class Front : public testing::Test {
protected:
  HttpAnswer get(const std::string &path, const Arguments &options = {}) { return fetch(host.url(path), options); }
  JSON::Value info(const std::string &stream, const Arguments &options = {}) {
    return JSON::fromString(get("/json_" + stream + ".js?tkn=t", options).body);
  }

  const TempDir folder;
  const std::string film = makeClip(folder / "film.mp4", 3);
  Host host{{"--noinput", "--certbot", "abcd:no", "--certbot", "abc:yes", "--nostreamtext", "Back soon"}};
};

TEST_F(Front, AnswersItsOwnPaths) {
  host.startStream("film", film);
  const struct {
    const char *path, *status, *type, *body;
  } cases[] = {
      {"/.well-known/acme-challenge/abc", "200 OK", "text/plain", "yes"},
      {"/.well-known/acme-challenge/ab", "404 Not found", "text/plain", "No matching validation found for token 'ab'"},
      {"/crossdomain.xml", "200 OK", "text/xml", "<allow-access-from domain=\"*\" />"},
      {"/clientaccesspolicy.xml", "200 OK", "text/xml", "<domain uri=\"*\"/>"},
      {"/flashplayer.swf", "404 Not found", "", ""},
      {"/Film.smil", "200 OK", "application/smil", "<video src='film?track=0' height='180' system-bitrate='"},
      {"/other.smil", "404 Error opening stream", "", "Could not retrieve stream"},
      {"/info_film.js", "200 OK", "application/javascript", "var veskvideo ={};}\nveskvideo['film'] = {\"capa\""},
      {"/embed_film.js", "200 OK", "application/javascript; charset=utf-8", "veskPlay(\"film\",{target:"},
      {"/film.html?t=1:02:03", "200 OK", "text/html", "api.currentTime = 3723;"},
      {"/film.html?t=1m30s", "200 OK", "text/html", "api.currentTime = 90;"},
      {"/film.html?dev&autoplay=0", "200 OK", "text/html", R"("skin":"dev")"},
  };
  for (const auto &[path, status, type, body] : cases) {
    const HttpAnswer answer = get(path);
    EXPECT_EQ(answer.status, status) << path;
    EXPECT_EQ(answer.header("Content-Type"), type) << path;
    EXPECT_THAT(answer.body, HasSubstr(body)) << path;
  }
}

TEST_F(Front, KeepsItsOptionsOnAConnectionThatComesBack) {
  host.startStream("film", film);
  EXPECT_THAT(outputOf({"curl", "-sS", host.playlist("film"), host.url("/.well-known/acme-challenge/abc")}),
              testing::EndsWith("\r\nyes"));
}

TEST_F(Front, EscapesWhatTheViewerSupplies) {
  const std::string attack = "%27%22%3Cimg%20onerror=x%3E";
  // A Host may hold a quote, but no more of markup than that: one with "<" is refused before any page is made.
  const Arguments headers{"-H", "Host: '&(a)", "-H", "X-Vek-Path: http://a/'\"<img>"};
  for (const std::string &path :
       {"/a+" + attack + ".html?forceType=%3C/script%3E%3Cimg%3E", "/embed_a+" + attack + ".js",
        "/info_a+" + attack + ".js", std::string("/info_a+%0Aevil.js")}) {
    const HttpAnswer answer = get(path, headers);
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_THAT(answer.body, AllOf(Not(HasSubstr("<img>")), Not(HasSubstr("<img onerror")), Not(HasSubstr("\nevil")),
                                   Not(HasSubstr("a+'"))));
  }
}

TEST_F(Front, DescribesAStreamAndRanksItsSources) {
  JSON::Value better = JSON::fromString(R"({"name": "Other", "deps": "HTTP", "codecs": [[["H264"]]], "methods": [
    {"type": "ws/video/mp4", "handler": "ws", "url_rel": "/$.mp4", "hrn": "Other", "ttff": "ms", "ttff_ms": 0,
     "bw": [0, 0, 1], "abr": true, "control": 10, "stability": 10, "cpu_server": 10, "permissibility": 10}]})");
  host.addConnector(better, nullptr);
  host.startStream("film", film);

  const JSON::Value status = info("film");
  EXPECT_EQ(status["width"].asInt(), 320);
  EXPECT_EQ(status["type"].asString(), "vod");
  EXPECT_EQ(status["capa"]["weights"]["recovery"].asInt(), 20);
  EXPECT_EQ(status["meta"]["tracks"].size(), 2u);
  EXPECT_FALSE(status["meta"].isMember("source"));
  ASSERT_EQ(status["source"].size(), 2u);
  EXPECT_EQ(status["source"][size_t{0}]["url"].asString(), loopbackUrl(host.port, "/film.mp4?tkn=t", "ws"));
  const JSON::Value &hls = status["source"][1];
  EXPECT_EQ(hls["url"].asString(), host.playlist("film") + "?tkn=t");
  EXPECT_EQ(hls["relurl"].asString(), "hls/film/index.m3u8?tkn=t");
  EXPECT_EQ(hls["def_trk"].toString(), "[0,1]");
  EXPECT_EQ(hls["scores_result"].toString(),
            R"({"abr":10,"bw":0,"control":10,"cpu_server":0,"permissibility":10,"stability":0,"ttff":0})");
  EXPECT_EQ(hls["s"].asInt(), 30);

  EXPECT_EQ(info("film", {"-H", "X-Vek-Path: https://proxy.example/tv"})["source"][1]["url"].asString(),
            "https://proxy.example/tv/hls/film/index.m3u8?tkn=t");
}

TEST_F(Front, SaysWhyAStreamIsNotReadyOrFallsBack) {
  EXPECT_EQ(info("film").toString(), R"({"error":"Stream is offline","on_error":"Back soon"})");
  IPC::sharedPage state(IPC::PageName::state("slow"), Util::kStatePageSize, true);
  state.mapped[1] = 51;
  Util::setStreamStatus(state, STREAM_BOOT);
  EXPECT_EQ(info("slow")["error"].asString(), "Stream is booting");
  EXPECT_NEAR(info("slow")["perc"].asDouble(), 20, 0.001);

  Util::publishPacked(IPC::PageName::streamConfig("film"), JSON::fromString(R"({"fallback_stream": "${stream}2"})"));
  EXPECT_EQ(info("film").toString(),
            R"({"error":"Stream is offline","on_error":"Back soon","redirected":["film","film2"]})");
  Util::publishGlobalConfig(JSON::fromString(R"({"defaultStream": "house"})"));
  host.startStream("house", film);
  EXPECT_EQ(info("any")["redirected"].toString(), R"(["any","house"])");
  EXPECT_THAT(fetch(host.playlist("any")).body, HasSubstr("0_1/index.m3u8"));
}

TEST_F(Front, PushesEachChangeOverTheInfoWebsocket) {
  Process client(python(R"(
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1]) as socket:
        await socket.send('{"player": "ignored"}')
        changes = 0
        async for text in socket:
            status = json.loads(text)
            changes += 'error' not in status
            print(changes, status.get('error') or status['source'][0]['hrn'])
asyncio.run(main())
)",
                        {loopbackUrl(host.port, "/json_film.js", "ws")}));
  ASSERT_TRUE(client.waitForText("0 Stream is offline")) << client.errors();
  const int input = host.startStream("film", film);
  ASSERT_TRUE(client.waitForText("1 HLS (TS)"));
  ASSERT_TRUE(Host::stop(input));
  ASSERT_TRUE(client.waitForText("1 Stream is offline"));
  const int again = host.startStream("film", film, {"--inputtimeout", "3"});
  ASSERT_TRUE(client.waitForText("2 HLS (TS)"));

  EXPECT_FALSE(Util::waitForThread(again, 4500)) << "an open page is a viewer";
  client.signal(SIGKILL);
  EXPECT_TRUE(Util::waitForThread(again, Host::kPatienceMs));
}

/// The status code of the answer to `request`, empty when none came, and whether the connection ended after it.
struct Refusal {
  std::string status;
  bool closed = false;
};

Refusal answerOn(int socket) {
  Refusal refusal;
  try {
    const std::string head = receiveUntil(socket, "\r\n");
    if (head.starts_with("HTTP/1.")) refusal.status = head.substr(9, 3);
    receiveUntil(socket);
    refusal.closed = true;
  } catch (const std::runtime_error &) {
    // The peer kept the connection without a word.
  }
  return refusal;
}

/// What a client of a row sends once it has sent the request.
enum class Then {
  kNothing,
  /// The body, once the server says "100 Continue".
  kContinue,
  /// A byte at a time, from when the answer has ended until the server takes no more.
  kTrickle,
};

struct Exchange {
  /// Of the final answer; empty when none came.
  std::string status;
  /// The server said "100 Continue" first.
  bool continued = false;
  /// All that the client meant to send went out.
  bool sentWhole = true;
  /// The server ended the connection after its answer.
  bool closed = false;
};

/// Sends `bytes` a byte at a time, a little apart, until the peer refuses them; false when it takes them all.
bool trickleUntilRefused(int socket, std::string_view bytes) {
  for (const char &byte : bytes) {
    if (!sendAll(socket, {&byte, 1})) return true;
    // Only a reset ends this wait early.
    pollfd peer{.fd = socket};
    ::poll(&peer, 1, 50);
  }
  return false;
}

Exchange exchange(uint16_t port, const std::string &request, Then then, const std::string &more) {
  const Util::UniqueFd socket = connectTo(port);
  Exchange result;
  result.sentWhole = sendAll(socket.get(), request);
  try {
    std::string head = receiveUntil(socket.get(), "\r\n\r\n");
    if (head.starts_with("HTTP/1.1 100 ")) {
      result.continued = true;
      head.erase(0, head.find("\r\n\r\n") + 4);
      if (then == Then::kContinue) result.sentWhole = sendAll(socket.get(), more) && result.sentWhole;
      if (head.find("\r\n\r\n") == std::string::npos) head += receiveUntil(socket.get(), "\r\n\r\n");
    }
    if (head.starts_with("HTTP/1.")) result.status = head.substr(9, 3);
    receiveUntil(socket.get());
    result.closed = then != Then::kTrickle || trickleUntilRefused(socket.get(), more);
  } catch (const std::runtime_error &) {
    // The peer kept the connection without a word.
    result.closed = false;
  }
  return result;
}

TEST(FrontIntake, FramesRequestsAsAWebServerInFrontWould) {
  const TempDir folder;
  writeFile(folder / "film.html", "page");
  const Veskrun server(makeClip(folder / "film.mp4", 1));
  // Both take a small form on this route, and go on reading what a client sends after a refusal for 2 s.
  const Nginx nginx(folder.path(), {.server = "client_max_body_size 64k; lingering_time 2s;\n"
                                              "location = /film.html { if ($request_method = POST) { return 200; } }"});

  const std::string get = "GET /film.html HTTP/1.1\r\nHost: a\r\n", post = "POST /film.html HTTP/1.1\r\nHost: a\r\n";
  const std::string form = post + "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string close = "Connection: close\r\n\r\n";
  const auto withHost = [&](const std::string &host) {
    return "GET /film.html HTTP/1.1\r\nHost: " + host + "\r\n" + close;
  };
  std::string manyFields = get;
  for (int field = 0; field < 300; ++field)
    manyFields += "X-" + std::to_string(field) + ": " + std::string(4000, 'v') + "\r\n";
  const struct {
    std::string request;
    const char *status;
    /// Where nginx differs: it answers an oversized head with 400, takes a body of any type on this route, and takes
    /// a list of hosts for one. In a Host field it takes quotes, "\\", "@", brackets, escapes and ports that RFC 3986
    /// has no room for, and refuses an empty host and "..", which it allows.
    const char *nginxStatus = nullptr;
    Then then = Then::kNothing;
    std::string more = "";
  } cases[] = {
      {get + close, "200"},
      {"\r\n" + get + close, "200"},
      {form + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n", "400"},
      {form + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nt=10", "400"},
      {form + "Content-Length: 3, 3\r\n\r\nt=1", "400"},
      {form + "Content-Length: +3\r\n\r\nt=1", "400"},
      {form + "Transfer-Encoding: gzip\r\n\r\n", "501"},
      {"POST /film.html HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400"},
      {"GET /film\0.html HTTP/1.1\r\nHost: a\r\n\r\n"s, "400"},
      {"G\x01T /film.html HTTP/1.1\r\nHost: a\r\n\r\n", "400"},
      {"GET /fi\tlm.html HTTP/1.1\r\nHost: a\r\n\r\n", "400"},
      {get + "X-A\0b: 1\r\n\r\n"s, "400"},
      {get + "X-A\x7F: 1\r\n\r\n", "400"},
      {get + "X-A: 1\0 2\r\n\r\n"s, "400"},
      {get + "X-A: 1\r2\r\n\r\n", "400"},
      {get + "Connection close\r\n\r\n", "400"},
      {get + "X-A : 1\r\n\r\n", "400"},
      {get + "X-A: 1\r\n 2\r\n\r\n", "400"},
      {get + ": 1\r\n\r\n", "400"},
      {"junk\r\n" + get + "\r\n", "400"},
      {"OPTIONS /film.html RTSP/1.0\r\nCSeq: 1\r\n\r\n", "400"},
      {"GET /film.html HTTP/2.0\r\nHost: a\r\n\r\n", "505"},
      {"GET /" + std::string(100'000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", "414"},
      {get + "X-A: " + std::string(100'000, 'v') + "\r\n\r\n", "431", "400"},
      {manyFields + "\r\n", "431", "400"},
      {randomBytes(2000, 7), "400"},
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"s + randomBytes(100, 7), "400"},
      {form + "Content-Length: 100000\r\n\r\n" + std::string(100'000, 'x'), "413"},
      {get + "Connection: close\r\nContent-Length: 5\r\n\r\nhello", "413", "200"},
      // The media type alone counts, in any case.
      {post + "Content-Type: application/x-www-form-urlencoded;charset=UTF-8\r\nContent-Length: 3\r\n" + close + "t=1",
       "200"},
      {post + "Content-Type: APPLICATION/X-WWW-FORM-URLENCODED ; charset=utf-8\r\nContent-Length: 3\r\n" + close +
           "t=1",
       "200"},
      {post + "Content-Type: application/x-www-form-urlencodedx\r\nContent-Length: 3\r\n" + close + "t=1", "413",
       "200"},
      // The target may name the host; its path is taken, and a request still needs its one Host.
      {"GET http://a/film.html HTTP/1.1\r\nHost: b\r\n" + close, "200"},
      {"GET HTTP://a:80/film.html?t=1 HTTP/1.1\r\nHost: a\r\n" + close, "200"},
      {"GET http://a/film.html HTTP/1.0\r\n\r\n", "200"},
      {"GET http://a/film.html HTTP/1.1\r\n" + close, "400"},
      {"GET http://u@a/film.html HTTP/1.1\r\nHost: a\r\n" + close, "400"},
      {"GET http:///film.html HTTP/1.1\r\nHost: a\r\n" + close, "400"},
      {"GET /film.html HTTP/1.1\r\n" + close, "400"},
      {"GET /film.html HTTP/1.0\r\n\r\n", "200"},
      {get + "Host: b\r\n" + close, "400"},
      {get + "host: a\r\n" + close, "400"},
      {"GET /film.html HTTP/1.1\r\nHost: a, b\r\n" + close, "400"},
      {"GET /film.html HTTP/1.1\r\nHost: a,b\r\n" + close, "400", "200"},
      // A host is a name, an IPv4 address or a bracketed literal, with a port of digits after it.
      {withHost("a\x01b"), "400"},
      {withHost("a\x7F"), "400"},
      {withHost("a b"), "400"},
      {withHost("a/b"), "400"},
      {withHost("\"a\""), "400", "200"},
      {withHost("a\\b"), "400", "200"},
      {withHost("u@a"), "400", "200"},
      {withHost("a[b"), "400", "200"},
      {withHost("a%zz"), "400", "200"},
      {withHost("a:x"), "400", "200"},
      {withHost("a:80:80"), "400", "200"},
      {withHost("[::1"), "400", "200"},
      {withHost("[zz]"), "400", "200"},
      {withHost("::1"), "400"},
      {withHost("a%41:8080"), "200"},
      {withHost("_a~!$&'()*+;=:"), "200"},
      {withHost("[::1]:8080"), "200"},
      {withHost("[v1.x]"), "200"},
      {withHost(""), "200", "400"},
      {withHost("a..b"), "200", "400"},
      {"GET http://a\"b/film.html HTTP/1.1\r\nHost: a\r\n" + close, "400"},
      {"GET http://a:x/film.html HTTP/1.1\r\nHost: a\r\n" + close, "400"},
      {"GET http://[::1]:80/film.html HTTP/1.1\r\nHost: a\r\n" + close, "200"},
      // Only a client whose body will be taken is told to go on.
      {form + "Expect: 100-continue\r\nContent-Length: 3\r\n" + close, "200", nullptr, Then::kContinue, "t=1"},
      {form + "EXPECT: 100-Continue\r\nContent-Length: 3\r\n" + close, "200", nullptr, Then::kContinue, "t=1"},
      {form + "Expect: 100-continue\r\nContent-Length: 100000\r\n" + close, "413"},
      // A body that follows its refusal is read for a while, and then no more.
      {post + "Content-Type: text/plain\r\nContent-Length: 4000000\r\n\r\n" + std::string(4'000'000, 'x'), "413"},
      {form + "Content-Length: 100000\r\n\r\n", "413", nullptr, Then::kTrickle, std::string(200, 'x')},
  };
  std::vector<std::future<Exchange>> ours, theirs;
  for (const auto &row : cases) {
    ours.push_back(std::async(std::launch::async, exchange, server.port, row.request, row.then, row.more));
    theirs.push_back(std::async(std::launch::async, exchange, nginx.port(), row.request, row.then, row.more));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string request = cases[i].request.substr(0, 80);
    std::ranges::replace_if(
        request, [](unsigned char byte) { return byte < ' ' || byte >= 0x7F; }, '.');
    const Exchange our = ours[i].get(), their = theirs[i].get();
    EXPECT_EQ(their.status, cases[i].nginxStatus ? cases[i].nginxStatus : cases[i].status) << request;
    EXPECT_EQ(our.status, cases[i].status) << request;
    for (const Exchange &answer : {our, their}) {
      EXPECT_EQ(answer.continued, cases[i].then == Then::kContinue) << request;
      EXPECT_TRUE(answer.closed && answer.sentWhole) << request;
    }
  }
}

// The page's status socket refuses an upgrade that RFC 6455 has no room for, fails a client that breaks the protocol
// with the Close that says why, and answers a client's Close with its own.
TEST(FrontIntake, HoldsTheStatusSocketToTheWebsocketProtocol) {
  const TempDir folder;
  const Veskrun server(makeClip(folder / "film.mp4", 1));
  const std::string get = "GET /json_film.js HTTP/1.1\r\nHost: a\r\n",
                    upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n",
                    version = "Sec-WebSocket-Version: 13\r\n", key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const struct {
    std::string request;
    const char *status;
  } handshakes[] = {
      {get + upgrade + version + key + "Sec-WebSocket-Key: AQIDBAUGBwgJCgsMDQ4PEA==\r\n\r\n", "400"},
      {get + upgrade + version + key + "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", "400"},
      {get + upgrade + version + version + key + "\r\n", "400"},
      {get + upgrade + version + "sec-websocket-version: 8\r\n" + key + "\r\n", "400"},
      {"GET /json_film.js HTTP/1.0\r\n" + upgrade + version + key + "\r\n", "400"},
      {"POST /json_film.js HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n" + upgrade + version + key + "\r\n", "400"},
      {"HEAD /json_film.js HTTP/1.1\r\nHost: a\r\n" + upgrade + version + key + "\r\n", "400"},
      {get + upgrade + "Sec-WebSocket-Version: 8\r\n" + key + "\r\n", "426"},
      {get + upgrade + version + "\r\n", "400"},
  };
  // A socket that was upgraded never ends by itself, so only a refusal is read to its end.
  const auto answerTo = [&](const std::string &request) {
    const Util::UniqueFd socket = connectTo(server.port);
    Refusal answer;
    try {
      if (!sendAll(socket.get(), request)) return answer;
      answer.status = receiveUntil(socket.get(), "\r\n\r\n").substr(9, 3);
      if (answer.status != "101") answer.closed = (receiveUntil(socket.get()), true);
    } catch (const std::runtime_error &) {
      // The peer kept the connection without a word.
    }
    return answer;
  };
  std::vector<std::future<Refusal>> answers;
  for (const auto &row : handshakes) answers.push_back(std::async(std::launch::async, answerTo, row.request));
  for (size_t i = 0; i < std::size(handshakes); ++i) {
    const Refusal answer = answers[i].get();
    EXPECT_EQ(answer.status, handshakes[i].status) << handshakes[i].request;
    EXPECT_TRUE(answer.closed) << handshakes[i].request;
  }

  // Each row on a socket of its own, after the handshake of a client that speaks the protocol. Its frames are masked,
  // most with a key of zeros; none means that the client closes as it would.
  const struct {
    const char *what, *frames;
    /// Of the server's Close, as the client reads it: 1005 for one without a code, 1006 for none at all.
    const char *close;
  } cases[] = {
      {"a message, then a Close", "8185 37fa213d 7f9f4d5158  8882 00000000 03e8", "1000"},
      {"the client's own Close", "", "4000"},
      {"a Close without a code", "8880 00000000", "1005"},
      {"a Close whose code stands for none", "8882 00000000 03ed", "1002"},
      {"unmasked", "8105 48656c6c6f", "1002"},
      {"a reserved bit", "c181 00000000 61", "1002"},
      {"a reserved data opcode", "8381 00000000 61", "1002"},
      {"a reserved control opcode", "8b80 00000000", "1002"},
      {"a continuation without a start", "8081 00000000 61", "1002"},
      {"a new message inside a fragmented one", "0181 00000000 61  8181 00000000 62", "1002"},
      {"a ping in fragments", "0981 00000000 61", "1002"},
      {"text that is not UTF-8", "8182 00000000 c328", "1007"},
      {"text that is not UTF-8 in fragments", "0181 00000000 c3  8081 00000000 28", "1007"},
  };
  Arguments frames{loopbackUrl(server.port, "/json_film.js", "ws")};
  for (const auto &row : cases) {
    std::string hex = row.frames;
    std::erase(hex, ' ');
    frames.push_back(hex.empty() ? "-" : hex);
  }
  Process client(python(R"(
import asyncio, sys, websockets
async def case(url, frames):
    async with websockets.connect(url, close_timeout=30) as socket:
        if frames == '-':
            await socket.close(4000, 'bye')
        else:
            socket.transport.write(bytes.fromhex(frames))
        try:
            await asyncio.wait_for(socket.wait_closed(), 30)
        except asyncio.TimeoutError:
            return 'open'
        return socket.close_code
async def main():
    codes = await asyncio.gather(*(case(sys.argv[1], frames) for frames in sys.argv[2:]))
    print(*codes, 'done')
asyncio.run(main())
)",
                        frames));
  ASSERT_EQ(client.wait(std::chrono::seconds(120)), 0) << client.errors();
  std::istringstream codes(client.output());
  for (const auto &[what, sent, close] : cases) {
    std::string code;
    codes >> code;
    EXPECT_EQ(code, close) << what;
  }
}

TEST(FrontIntake, TakesASmallFormOnAnyRoute) {
  const TempDir folder;
  const Veskrun server(makeClip(folder / "film.mp4", 1));
  EXPECT_THAT(outputOf({"curl", "-sS", "-d", "t=1m30s", server.url("/film.html")}), HasSubstr("currentTime = 90;"));
  // Handed over with its body, to the connector that answers it.
  EXPECT_THAT(outputOf({"curl", "-sS", "-d", "tkn=hush", server.url("/hls/film/0_1/index.m3u8")}),
              HasSubstr(".ts?tkn=hush"));
}

TEST(FrontIntake, TakesTheHostThatAnAbsoluteTargetNames) {
  const TempDir folder;
  const Veskrun server(makeClip(folder / "film.mp4", 1));
  const Nginx nginx(folder.path(), {.server = "location = /host { return 200 $host; }"});
  // As a client sends it to a proxy.
  EXPECT_THAT(outputOf({"curl", "-sS", "-x", server.url(""), server.playlist()}), HasSubstr("0_1/index.m3u8"));

  const auto asked = [](const std::string &url, const std::string &target) {
    return outputOf({"curl", "-sS", "-H", "Host: b", "--request-target", target, url});
  };
  EXPECT_EQ(asked(nginx.url("/"), "http://Elsewhere:81/host"), "elsewhere");
  const std::string info = asked(server.url("/"), "HTTP://Elsewhere:81/json_film.js");
  // The sources keep the port on which the front listens.
  EXPECT_THAT(info, AllOf(HasSubstr("\"url\":\"http://Elsewhere:" + std::to_string(server.port) + "/hls/film/"),
                          Not(HasSubstr("//b:"))));
}

TEST(FrontIntake, KeepsNoBodyThatItDoesNotTake) {
  const TempDir folder;
  const Veskrun server(makeClip(folder / "film.mp4", 1));
  const std::string heads[] = {
      "POST /film.html HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n",
      "PUT /hls/film/0_1/0_1000.ts HTTP/1.1\r\n",
      "POST /info_film.js HTTP/1.1\r\nTransfer-Encoding: chunked\r\n",
  };
  constexpr size_t kBlock = 1 << 20, kBlocks = 60;
  const std::string block(kBlock, 'x');
  std::vector<std::future<std::string>> peers;
  for (size_t peer = 0; peer < 40; ++peer) {
    const std::string &head = heads[peer % std::size(heads)];
    peers.push_back(std::async(std::launch::async, [&, head] {
      const Util::UniqueFd socket = connectTo(server.port);
      const bool chunked = head.find("chunked") != std::string::npos;
      std::string start = head + "Host: a\r\n";
      start += chunked ? "\r\n" : "Content-Length: " + std::to_string(kBlock * kBlocks) + "\r\n\r\n";
      bool open = sendAll(socket.get(), start);
      for (size_t sent = 0; open && sent < kBlocks; ++sent)
        open = (!chunked || sendAll(socket.get(), "100000\r\n")) && sendAll(socket.get(), block) &&
               (!chunked || sendAll(socket.get(), "\r\n"));
      return answerOn(socket.get()).status;
    }));
  }
  for (auto &peer : peers) EXPECT_EQ(peer.get(), "413");
  EXPECT_LT(memoryKiB("VmHWM", server.process.pid()), 100u << 10);
}

} // namespace
