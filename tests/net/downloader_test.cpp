#include "net/downloader.h"

#include "net/ev.h"
#include "net/fixtures.h"
#include "support/nginx.h"
#include "support/scripted_server.h"

using namespace Testing;
using HTTP::Downloader;
using HTTP::URL;
using testing::ElementsAre;
using testing::HasSubstr;
using Replies = std::vector<ScriptedServer::Reply>;

namespace {

const std::string kRanges = "Accept-Ranges: bytes\r\n";
const ScriptedServer::Reply kFine{httpResponse("200 OK", "fine")};
const ScriptedServer::Reply kHangUp{"", true};

std::string redirectTo(const std::string &location, const std::string &headers = "") {
  return httpResponse("302 Found", "moved", "Location: " + location + "\r\n" + headers);
}

std::string partial(int first, std::string_view body, uint64_t announced) {
  return httpResponse("206 Partial", body, "Content-Range: bytes " + std::to_string(first) + "-9/10\r\n", announced);
}

std::vector<std::string> valuesSent(const ScriptedServer &server, std::string_view header) {
  std::vector<std::string> values;
  for (const std::string &request : server.requests()) values.push_back(headerOf(request, header));
  return values;
}

URL withCredentials(URL url) {
  url.user = "ann";
  url.pass = "hush";
  return url;
}

TEST(Downloader, FollowsNginxThroughARedirectAndAChallengeOnOneTlsConnection) {
  const TempDir root;
  const std::string contents = randomBytes(700'000);
  writeFile(root / "safe/a b", contents);
  writeFile(root / "users", "ann:{PLAIN}hush\n");
  const Certificate files = makeCertificate(root);
  setenv("SSL_CERT_FILE", files.certificate.c_str(), 1);
  const Nginx nginx(root.path(), {.server = "absolute_redirect off; location = /old { return 302 /safe/a%20b; }"
                                            "location /safe { auth_basic in; auth_basic_user_file " +
                                            root / "users; }",
                                  .tls = files});
  Downloader client;
  Collector part;
  const std::string log = fullLogOf([&] {
    EXPECT_TRUE(client.get(withCredentials(nginx.url("/old"))));
    EXPECT_TRUE(client.data() == contents);
    EXPECT_TRUE(client.getRange(client.lastURL(), 100, 200, part));
    EXPECT_TRUE(client.head(client.lastURL()));
  });
  EXPECT_EQ(part.bytes, contents.substr(100, 100));
  EXPECT_EQ(client.getHeader("content-length"), "700000");
  EXPECT_THAT(log, testing::Not(HasSubstr("hush")));
  ASSERT_TRUE(waitUntil([&] { return nginx.requests().size() == 5; }));
  EXPECT_EQ(split(nginx.requests().front(), ' ')[0], split(nginx.requests().back(), ' ')[0]);

  EXPECT_FALSE(client.get(nginx.url("/old")));
  EXPECT_TRUE(client.get(nginx.url("/missing")));
  EXPECT_EQ(client.getStatusText(), "Not Found");
}

TEST(Downloader, AHeadRequestKeepsItsHeadersOnEveryAttempt) {
  const ScriptedServer server(Replies{kHangUp, {"HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n"}});
  Downloader client;
  client.setHeader("Mine", "1");
  ASSERT_TRUE(client.head(server.url("/a?b")));
  EXPECT_FALSE(client.getSocket());
  EXPECT_EQ(server.requests().at(1),
            "HEAD /a?b HTTP/1.1\r\nAccept: */*\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nMine: 1\r\nUser-Agent: VeskServer/3.11.2\r\nX-Attempt: 2\r\n"
                "X-Version: 3.11.2\r\n\r\n");
  EXPECT_FALSE(client.head(loopbackUrl(freePort())));
  EXPECT_EQ(client.getStatusText(), "Connection refused");
}

TEST(Downloader, DeliversEachWantedByteOnceOrFails) {
  const std::string cut = httpResponse("200 OK", "0123", kRanges, 10), whole = httpResponse("200 OK", "0123456789");
  const struct {
    const char *name;
    uint64_t start, end;
    Replies replies;
    bool completes;
    const char *delivered;
    std::vector<std::string> ranges;
  } cases[] = {
      {"resumed", 0, 0, {{cut, true}, {partial(4, "456789", 6)}}, true, "0123456789", {"", "bytes=4-"}},
      {"repeated",
       0,
       0,
       {{httpResponse("200 OK", "0123", "Accept-Ranges: none\r\n", 10), true}, {whole}},
       true,
       "0123456789",
       {"", ""}},
      {"range resumed",
       2,
       8,
       {{partial(2, "23", 6), true}, {partial(4, "4567", 4)}},
       true,
       "234567",
       {"bytes=2-7", "bytes=4-7"}},
      {"resumed in capped ranges",
       0,
       0,
       {{cut, true}, {partial(4, "456", 3)}, {partial(7, "789", 3)}},
       true,
       "0123456789",
       {"", "bytes=4-", "bytes=7-"}},
      {"range left empty", 2, 0, {{partial(2, "", 0)}}, false, "", {"bytes=2-"}},
      {"range ignored", 2, 8, {{whole}}, true, "234567", {"bytes=2-7"}},
      {"range misplaced", 2, 0, {{partial(3, "3456789", 7)}}, false, "", {"bytes=2-"}},
      {"range beyond the body", 20, 0, {{whole}}, false, "", {"bytes=20-"}},
      {"error on resuming", 0, 0, {{cut, true}, {httpResponse("503 Busy", "sorry")}}, false, "0123", {"", "bytes=4-"}},
      {"no progress", 0, 0, {{cut, true}, {partial(4, "", 6), true}}, false, "0123", {"", "bytes=4-", "bytes=4-"}},
      {"redirected", 0, 0, {{redirectTo("/b")}, {"HTTP/1.1 103 Hints\r\n\r\n" + whole}}, true, "0123456789", {"", ""}},
      {"until close", 0, 0, {{"HTTP/1.0 200 OK\r\n\r\n01", true}}, true, "01", {""}},
      {"chunked",
       0,
       0,
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n0\r\n1\r\n1\r\n0\r\n\r\n"}},
       true,
       "01",
       {""}}};
  for (const auto &test : cases)
    for (const bool builtIn : {false, true}) {
      SCOPED_TRACE(test.name);
      const ScriptedServer server(test.replies);
      Downloader client;
      client.retryCount = 2;
      Collector own;
      Util::DataCallback &consumer = builtIn ? Util::defaultDataCallback : own;
      EXPECT_EQ(test.start ? client.getRange(server.url(), test.start, test.end, consumer)
                           : client.get(server.url(), consumer),
                test.completes);
      EXPECT_EQ(builtIn ? client.data() : own.bytes, test.delivered);
      EXPECT_EQ(valuesSent(server, "Range"), test.ranges);
    }
}

TEST(Downloader, AnAnswerThatCannotBeResumedIsNeverSplicedWithAnother) {
  for (const bool builtIn : {false, true}) {
    const ScriptedServer server(Replies{{httpResponse("503 Busy", "so", "", 5), true}, kFine});
    Downloader client;
    Collector own;
    EXPECT_EQ(client.get(server.url(), builtIn ? Util::defaultDataCallback : own), builtIn);
    EXPECT_EQ(client.data() + own.bytes, builtIn ? "fine" : "so");
  }
}

TEST(Downloader, EveryResumeMayBeChallengedAgain) {
  Replies replies;
  for (int first = 0; first < 10; ++first) {
    replies.push_back({httpResponse("401 Stale", "", "WWW-Authenticate: Digest nonce=n\r\n")});
    replies.push_back({partial(first, std::to_string(first), 10 - first), true});
  }
  const ScriptedServer server(replies);
  Downloader client;
  EXPECT_TRUE(client.getRange(withCredentials(server.url()), 0, 0));
  EXPECT_EQ(client.data(), "0123456789");
}

TEST(Downloader, GivesUpWithinItsLimits) {
  const ScriptedServer rude(Replies{kHangUp}), looping(Replies{{redirectTo("/again")}});
  Downloader client;
  EXPECT_THAT(fullLogOf([&] { EXPECT_FALSE(client.get(rude.url())); }),
              HasSubstr("Exceeded retry limit while retrieving " + rude.url() + " (5/5)"));
  EXPECT_EQ(rude.connections(), 6u);
  EXPECT_FALSE(client.get(looping.url()));
  EXPECT_EQ(looping.requests().size(), 7u);
  EXPECT_FALSE(client.get("ftp://127.0.0.1/"));
}

TEST(Downloader, ASilentServerIsLeftByTimeOutCallbackOrStop) {
  const ScriptedServer silent(Replies{{""}});
  const std::function<bool(Downloader &)> requests[] = {
      [&](Downloader &client) { return client.get(silent.url()); },
      [&](Downloader &client) { return client.head(silent.url()); },
      [&](Downloader &client) { return client.post(silent.url(), "x"); }};
  for (const auto &request : requests) {
    Downloader client;
    client.dataTimeout = 1000;
    const size_t before = silent.requests().size();
    EXPECT_TRUE(endsOnStop([&] { EXPECT_FALSE(request(client)); }, [&] { return silent.requests().size() > before; }));
    client.progressCallback = [] { return false; };
    EXPECT_FALSE(request(client));
    client.progressCallback = nullptr;
    client.dataTimeout = 0;
    client.retryCount = 1;
    EXPECT_THAT(fullLogOf([&] { EXPECT_FALSE(request(client)); }), testing::ContainsRegex("Timeout while|timed out"));
    ASSERT_TRUE(waitUntil([&] { return silent.requests().size() == silent.connections(); }));
  }
}

TEST(Downloader, CredentialsStayWithTheirHost) {
  const ScriptedServer other(Replies{kFine});
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port());
  const ScriptedServer home(Replies{{redirectTo("/next", "Set-Cookie: a=b; Path=/\r\n")}, {redirectTo(elsewhere)}});
  Downloader client;
  client.setHeader("Authorization", "Bearer x");
  ASSERT_TRUE(client.get(home.url()));
  EXPECT_THAT(valuesSent(home, "Cookie"), ElementsAre("", "a=b"));
  EXPECT_THAT(valuesSent(home, "Authorization"), ElementsAre("Bearer x", "Bearer x"));
  EXPECT_THAT(other.requests().at(0), testing::Not(testing::ContainsRegex("Cookie|Authorization")));
  EXPECT_FALSE(HTTP::sharesCredentials(URL("https://h/"), URL("http://h/")));
}

TEST(Downloader, TheProxyGetsPlainRequestsAndKeepsItsPassword) {
  const ScriptedServer proxy(Replies{{httpResponse("407 Who", "", "Proxy-Authenticate: Basic realm=x\r\n")}, kFine});
  const TempDir root;
  const Certificate files = makeCertificate(root);
  const Nginx direct(root.path(), {.server = "return 200 \"[$http_proxy_authorization]\";", .tls = files});
  setenv("SSL_CERT_FILE", files.certificate.c_str(), 1);
  setenv("http_proxy", withCredentials(proxy.url()).getUrl().c_str(), 1);
  Downloader client;
  unsetenv("http_proxy");
  ASSERT_TRUE(client.get("http://[2001:db8::1]:80/a?b"));
  const std::string request = proxy.requests().at(1);
  EXPECT_THAT(request, testing::StartsWith("GET http://[2001:db8::1]/a?b HTTP/1.1\r\n"));
  EXPECT_EQ(headerOf(request, "Host"), "[2001:db8::1]:80");
  EXPECT_EQ(headerOf(request, "Proxy-Authorization"), "Basic YW5uOmh1c2g=");
  ASSERT_TRUE(client.get(direct.url()));
  EXPECT_EQ(client.data(), "[]");
}

TEST(Downloader, LoopedCallbacksMayRestartOrDestroyTheClient) {
  const ScriptedServer server(Replies{kHangUp, kFine});
  Event::Loop loop;
  auto client = std::make_unique<Downloader>();
  std::string story;
  const auto fail = [&] { story += "failed,"; };
  client->getEventLooped(loop, URL("ftp://h/"), 0, nullptr, fail);
  const auto destroy = [&](const char *data, size_t length) {
    client.reset();
    story.append(data, length);
  };
  const auto restart = [&] {
    story += client->data() + ",";
    client->getEventLooped(
        loop, server.url(), 0, fail, fail, [] { return 0; }, destroy);
  };
  client->getEventLooped(loop, server.url(), 0, restart, fail);
  EXPECT_TRUE(waitUntil([&] { return loop.await(100), !client; }));
  loop.await(300);
  EXPECT_EQ(story, "failed,fine,fine");
}

TEST(Downloader, PostsAgainAfterARedirectAndReadsAnAnswerThatEndsInAClose) {
  const ScriptedServer server(Replies{kHangUp, {redirectTo("/b")}, {"HTTP/1.1 200 OK\r\n\r\nthanks", true}});
  const std::string body = toHex(randomBytes(3'000'000));
  Downloader client;
  ASSERT_TRUE(client.post(server.url("/a"), body));
  EXPECT_EQ(client.data(), "thanks");
  EXPECT_THAT(valuesSent(server, "X-Attempt"), ElementsAre("1", "2", "1"));
  const std::string last = server.requests().back();
  EXPECT_TRUE(last.starts_with("POST /b ") && last.ends_with("\r\n\r\n" + body));
}

TEST(Downloader, AnUnreadAnswerIsNotTakenForTheNext) {
  const ScriptedServer server([](const std::string &request, size_t) -> ScriptedServer::Reply {
    return {request.ends_with("first") ? "" : httpResponse("200 OK", "second")};
  });
  Downloader client;
  ASSERT_TRUE(client.post(server.url(), std::string("first"), false));
  ASSERT_TRUE(client.post(server.url(), ""));
  EXPECT_EQ(server.connections(), 2u);
}

TEST(Downloader, StreamsAPutToNginxWhenItAgrees) {
  const TempDir root;
  const Nginx nginx(root.path(),
                    {.server = "client_body_temp_path " + root / "tmp; location /in { dav_methods PUT; }"});
  Downloader client;
  Socket::Connection connection;
  EXPECT_FALSE(client.startPut(nginx.url("/forbidden"), connection));
  EXPECT_FALSE(connection);

  ASSERT_TRUE(client.startPut(nginx.url("/in.ts"), connection));
  for (const char *piece : {"one", "two", ""}) connection.SendNow(piece);
  HTTP::Parser answer;
  while (connection.spool() && !answer.Read(connection)) {
  }
  EXPECT_EQ(answer.url, "201");
  EXPECT_EQ(readFile(root / "in.ts"), "onetwo");
}

} // namespace
