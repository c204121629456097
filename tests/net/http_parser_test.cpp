#include "net/http_parser.h"

#include "net/fixtures.h"

using namespace Testing;
using HTTP::Parser;

namespace {

/// "METHOD URL BODY" of each message in `text`, which arrives `step` bytes at a time; strict requests end in "@HOST".
std::vector<std::string> messagesIn(const std::string &text, size_t step, const char *splitter, bool strict = false) {
  SocketPair pair;
  pair.connection.Received().splitter = splitter;
  Parser parser;
  parser.strictRequests = strict;
  std::vector<std::string> messages;
  for (size_t i = 0; i < text.size(); i += step) {
    pair.connection.Received().append(text.substr(i, step));
    for (; parser.Read(pair.connection); parser.Clean())
      messages.push_back(parser.method + " " + parser.url + parser.allVars() + " " + parser.body +
                         (strict ? "@" + parser.GetHeader("Host") : ""));
  }
  return messages;
}

TEST(HttpParser, FindsTheSameMessagesHoweverTheyAreCutUp) {
  const std::string text = "\r\njunk line\r\nGET /a%20b+c?x=1&y=a+b HTTP/1.1\nHost: h\n\n"
                           "PUT /b HTTP/1.1\r\ncontent-length:  3 \r\n\r\na\nc"
                           "PUT /c HTTP/1.1\r\nTransfer-Encoding: Chunked\r\nContent-Length: 1\r\n\r\n"
                           "5;name=fee\r\nhello\r\nA \r\n0123456789\r\n0\r\n\r\n"
                           "POST /d HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: 5\r\n\r\nb=%41"
                           "PUT 204 HTTP/1.1\r\nContent-Length: 1\r\n\r\n!"
                           "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n"
                           "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"
                           "HTTP/1.1 200 OK\r\nContent-Length: none\r\n\r\n";
  for (const char *splitter : {"\n", ""})
    for (const size_t step : {1, 2, 7, 1000})
      EXPECT_THAT(messagesIn(text, step, splitter),
                  testing::ElementsAre("GET /a b+c?x=1&y=a%20b ", "PUT /b a\nc", "PUT /c hello0123456789",
                                       "POST /d?b=A b=%41", "PUT 204 !", "Not Modified 304 ", "RTSP/1.0 200 ",
                                       "OK 200 "))
          << step;
}

TEST(HttpParser, ReadsStrictRequestsOneAfterAnother) {
  const std::string form = "a=" + std::string(Parser::kMaxFormBody - 2, 'x');
  const std::string text = "\r\n\nPOST /a HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: 3\r\n\r\nb=1"
                           "GET /c%20d?x=1 HTTP/1.0\nHost: h\nContent-Length: 0\n\n"
                           "POST /e HTTP/1.1\r\nhost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " +
                           std::to_string(form.size()) + "\r\n\r\n" + form +
                           "POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: Application/X-WWW-Form-Urlencoded ; "
                           "charset=UTF-8\r\nContent-Length: 3\r\n\r\nc=2"
                           "GET HTTP://other:8080/g%20h?y=2 HTTP/1.1\r\nHost: h\r\n\r\n"
                           "GET http://other HTTP/1.0\r\n\r\n"
                           "GET https://other?z=3 HTTP/1.1\r\nHost: h\r\n\r\n"
                           "GET / HTTP/1.0\r\n\r\n";
  for (const size_t step : {1, 7, 100000})
    EXPECT_THAT(messagesIn(text, step, "\n", true),
                testing::ElementsAre("POST /a?b=1 b=1@h", "GET /c d?x=1 @h",
                                     "POST /e?a=" + form.substr(2) + " " + form + "@h", "POST /f?c=2 c=2@h",
                                     "GET /g h?y=2 @other:8080", "GET / @other", "GET /?z=3 @other", "GET / @"))
        << step;
}

TEST(HttpParser, RefusesAStrictRequestWithItsStatusAndKeepsNoneOfIt) {
  const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n";
  const std::string form = "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  const struct {
    std::string text;
    uint16_t status;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 400},
      {"\x16\x03\x01\x02", 400},
      {"GET / HTTP/1.1\r ", 400},
      {"GET / HTTP/1.1", 0},
      {"GET / HTTP/1.1\r", 0},
      {"GET /" + std::string(Parser::kMaxLine, 'a'), 414},
      {std::string(Parser::kMaxLine / 2, 'a') + "\x01" + std::string(Parser::kMaxLine, 'a'), 400},
      {get + "X: " + std::string(Parser::kMaxLine, 'v'), 431},
      {get + "A: " + std::string(Parser::kMaxHead / 2, 'v') + "\r\nB: " + std::string(Parser::kMaxHead / 2, 'v') +
           "\r\n\r\n",
       431},
      // The line that has not ended yet counts too.
      {get + "A: " + std::string(Parser::kMaxHead / 2, 'v') + "\r\nB: " + std::string(Parser::kMaxHead / 2, 'v'), 431},
      {get + "transfer-encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {get + "Content-Length: 1\r\ncontent-length: 1\r\n\r\nx", 400},
      {get + "Content-Length:\r\n\r\n", 400},
      {get + "Content-Length: 1\r\n\r\nx", 413},
      {get + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413},
      {form + "Transfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n0\r\n\r\n", 411},
      {form + "Content-Length: " + std::to_string(Parser::kMaxFormBody + 1) + "\r\n\r\n", 413},
      {form + "Content-Length: 99999999999999999999\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencodedx\r\nContent-Length: 1\r\n\r\n",
       413},
      {"GET / HTTP/1.1\r\n\r\n", 400},
      {"GET http://h/ HTTP/1.1\r\n\r\n", 400},
      {get + "Host: h\r\n\r\n", 400},
      {get + "HOST: h\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a, b\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
      {"GET http://u@h/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET http:///a HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET http://a,b/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      // An http URI names a host (RFC 9110): a port alone names none.
      {"GET http://:80/a HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: :80\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: :\r\n\r\n", 400},
      // A websocket's key and version come once in a request (RFC 6455).
      {get + "Sec-WebSocket-Key: AQIDBAUGBwgJCgsMDQ4PEA==\r\nsec-websocket-key: AQIDBAUGBwgJCgsMDQ4PEA==\r\n\r\n", 400},
      {get + "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Version: 13\r\n\r\n", 400},
  };
  for (const auto &[text, status] : cases) {
    SocketPair pair;
    Parser parser;
    parser.strictRequests = true;
    pair.connection.Received().append(text);
    EXPECT_FALSE(parser.Read(pair.connection));
    EXPECT_EQ(parser.refusal(), status) << text.substr(0, 80);
    EXPECT_EQ(parser.failed(), status != 0);
    EXPECT_TRUE(pair.connection && pair.connection.Received().size() == (status ? 0 : 1));
  }
}

TEST(HttpParser, LetsAClientThatWaitsSendTheBodyThatWillBeTaken) {
  const std::string form = "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  const struct {
    std::string text;
    bool continued;
  } cases[] = {
      {form + "Expect: 100-continue\r\nContent-Length: 3\r\n\r\n", true},
      {form + "expect: 100-CONTINUE\r\nContent-Length: 3\r\n\r\n", true},
      {form + "Expect: 100-continue\r\nContent-Length: 3\r\n\r\nt", false},
      {form + "Content-Length: 3\r\n\r\n", false},
      {form + "Expect: 100-continue\r\nContent-Length: 3\r\n", false},
      {"POST / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
       "Content-Length: 3\r\n\r\n",
       false},
      {"GET / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n\r\n", false},
      {"POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n", false},
  };
  for (const auto &[text, continued] : cases) {
    SocketPair pair;
    Parser parser;
    parser.strictRequests = true;
    pair.connection.Received().append(text);
    parser.Read(pair.connection);
    parser.sendContinue(pair.connection);
    parser.sendContinue(pair.connection);
    EXPECT_EQ(pair.sent(), continued ? "HTTP/1.1 100 Continue\r\n\r\n" : "") << text;
  }
}

TEST(HttpParser, UnfinishedRequestsShareOneBound) {
  const auto unfinished = [](size_t size) {
    std::string head = "GET / HTTP/1.1\r\nHost: h\r\n";
    while (head.size() + 1000 < size) head += "X: " + std::string(995, 'v') + "\r\n";
    return head;
  };
  const std::string large = unfinished(Parser::kMaxHead - 100), ordinary = unfinished(Parser::kFreeHead - 100);
  const auto read = [](Parser &parser, Socket::Connection &connection, const std::string &text) {
    parser.strictRequests = true;
    connection.Received().append(text);
    return parser.Read(connection);
  };
  const size_t room = Parser::kMaxHeldHeads / (large.size() - Parser::kFreeHead);
  std::vector<Socket::Connection> connections(room + 3);
  std::vector<Parser> parsers(room + 3);
  for (size_t i = 0; i < room; ++i) {
    EXPECT_FALSE(read(parsers[i], connections[i], large));
    ASSERT_FALSE(parsers[i].failed()) << i;
  }
  EXPECT_FALSE(read(parsers[room], connections[room], large));
  EXPECT_EQ(parsers[room].refusal(), 431);
  // A head of ordinary size is not held back by the crowd, whether it is whole or not.
  EXPECT_FALSE(read(parsers[room + 1], connections[room + 1], ordinary));
  EXPECT_FALSE(parsers[room + 1].failed());
  EXPECT_TRUE(read(parsers[room + 2], connections[room + 2], large + "\r\n"));
  // So does a form, which its client may send as slowly as it likes.
  const std::string form = "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: 65536\r\n\r\n";
  std::vector<Socket::Connection> formConnections(2);
  std::vector<Parser> forms(2);
  EXPECT_FALSE(read(forms[0], formConnections[0], form + std::string(60000, 'a')));
  EXPECT_EQ(forms[0].refusal(), 413);
  EXPECT_FALSE(read(forms[1], formConnections[1], form + std::string(Parser::kFreeHead - 100, 'a')));
  EXPECT_FALSE(forms[1].failed());

  // What a head held comes back once it is whole, refused, or gone.
  EXPECT_TRUE(read(parsers[0], connections[0], "\r\n"));
  parsers[1].Clean();
  parsers[2] = Parser();
  std::vector<Socket::Connection> later(4);
  std::vector<Parser> latecomers(4);
  for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(read(latecomers[i], later[i], large));
  std::vector<uint16_t> refusals;
  for (const Parser &parser : latecomers) refusals.push_back(parser.refusal());
  EXPECT_THAT(refusals, testing::ElementsAre(0, 0, 0, 431));
}

TEST(HttpParser, AResponseWithoutALengthEndsWithItsConnection) {
  SocketPair pair;
  Parser parser;
  pair.connection.Received().append("HTTP/1.0 200 OK\r\n\r\nall\nof it");
  EXPECT_FALSE(parser.Read(pair.connection));
  pair.connection.close();
  EXPECT_TRUE(parser.Read(pair.connection));
  EXPECT_EQ(parser.body, "all\nof it");
}

TEST(HttpParser, StreamsBodiesBeyondFourGigabytes) {
  Parser parser;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n";
  ASSERT_FALSE(parser.parse(head) || parser.failed());
  const std::string block(1'000'000, 'x');
  size_t blocks = 1;
  for (std::string_view rest = block; !parser.parse(rest, [](const char *, size_t) {}); rest = block) ++blocks;
  EXPECT_EQ(blocks, 5000u);
  EXPECT_EQ(parser.getPercentage(), 100);
}

TEST(HttpParser, ClosesOnBadFramingAndOnExcess) {
  const std::string start = "POST / HTTP/1.1\r\n", chunked = start + "Transfer-Encoding: chunked\r\n\r\n";
  std::string manyHeaders = start, longHead = start;
  for (size_t i = 0; i < Parser::kMaxHeaders + 2; ++i) manyHeaders += "H" + std::to_string(i) + ": v\r\n";
  while (longHead.size() <= Parser::kMaxHead) longHead += "H: " + std::string(4000, 'v') + "\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 20000\r\n\r\n";
  const std::string cases[] = {start + "Content-Length: -1\r\n\r\n",
                               start + "Content-Length: 99999999999999999999\r\n\r\n",
                               start + "Content-Length: 1000000000\r\n\r\n",
                               start + form + std::string(20000, '&'),
                               chunked + "5x\r\n",
                               chunked + "10000000000000005\r\n",
                               chunked + "ffffffff\r\n",
                               chunked + std::string(Parser::kMaxLine + 1, '0'),
                               std::string(Parser::kMaxLine + 1, 'x'),
                               manyHeaders,
                               longHead};
  for (const std::string &text : cases) {
    SocketPair pair;
    Parser parser;
    pair.connection.Received().append(text);
    EXPECT_FALSE(parser.Read(pair.connection));
    EXPECT_TRUE(parser.failed() && !pair.connection) << text.substr(0, 80);
  }
}

TEST(HttpParser, AClientCannotEscapeTheBodyLimitByPosingAsAServer) {
  Parser parser;
  std::string text = "HTTP/1.1 200 OK\r\n\r\n";
  for (int megabytes = 0; megabytes < 70 && parser.Read(text); ++megabytes) text.assign(1 << 20, 'x');
  EXPECT_TRUE(parser.failed());
}

TEST(HttpParser, PrefersTheExactHeaderNameAndTheLaterValue) {
  Parser parser;
  std::string text = "GET / HTTP/1.1\r\nAb: 1\r\nab: 2\r\nab: 3\rcut\r\nno colon\r\n\r\n";
  ASSERT_TRUE(parser.Read(text));
  EXPECT_EQ(parser.GetHeader("Ab") + parser.GetHeader("ab") + parser.GetHeader("AB"), "131");
  EXPECT_FALSE(parser.hasHeader("no colon"));

  // A server may list the websocket versions that it speaks in a field each; only a request has one.
  std::string refusal = "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Version: 8\r\n"
                        "Content-Length: 0\r\n\r\n";
  Parser response;
  ASSERT_TRUE(response.Read(refusal));
  EXPECT_EQ(response.GetHeader("Sec-WebSocket-Version"), "8");
}

TEST(HttpParser, SplitsVariablesWithoutLoggingTokens) {
  HTTP::Variables vars;
  const std::string log = fullLogOf([&] { HTTP::parseVars("a=1+2; ; =2; b; tkn=hush", vars, "; ", false); });
  EXPECT_EQ(vars, (HTTP::Variables{{"a", "1+2"}, {"b", ""}, {"tkn", "hush"}}));
  EXPECT_THAT(log, testing::AllOf(testing::HasSubstr("'a:1+2'"), testing::Not(testing::HasSubstr("hush"))));
}

} // namespace
