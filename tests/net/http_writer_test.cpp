#include "net/fixtures.h"
#include "net/http_parser.h"
#include "net/socket_server.h"

using namespace Testing;
using namespace std::literals;
using HTTP::Parser;

namespace {

Parser parsed(std::string text) {
  Parser parser;
  EXPECT_TRUE(parser.Read(text));
  return parser;
}

TEST(HttpWriter, NoTextCanStartAHeaderOfItsOwn) {
  SocketPair pair;
  Parser request;
  request.protocol = "HTTP1.1";
  request.url = "/?a\r\nB: c";
  request.SetHeader("b\nname", "x\r\nEvil: 1\0"s);
  request.SetHeader("Suppressed", "");
  request.sendRequest(pair.connection, nullptr, 10);
  EXPECT_EQ(pair.sent(), "GET /?a%0d%0aB: c HTTP/1.0\r\nContent-Length: 10\r\nb%0aname: x%0d%0aEvil: 1%00\r\n\r\n");
}

TEST(HttpWriter, AnEmptyBodyHasALengthWhereOneIsAllowed) {
  Parser response;
  response.SetBody("");
  EXPECT_EQ(response.BuildResponse("200", "OK"), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  for (const std::string code : {"101", "204", "304"})
    EXPECT_EQ(response.BuildResponse(code, "X"), "HTTP/1.1 " + code + " X\r\n\r\n");
}

TEST(HttpWriter, StreamsInTheModeThatTheRequestAllows) {
  const struct {
    const char *request, *preset;
    bool bufferAll;
    const char *body, *sent;
  } cases[] = {{"GET / HTTP/1.1\r\n", "", false, "abc", "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
               {"GET / HTTP/1.1\r\n", "5000000000", false, "",
                "Content-Range: bytes 0-4999999999/5000000000\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
               {"GET / HTTP/1.0\r\n", "", false, "abc", "Connection: close\r\n\r\nabc"},
               {"GET / HTTP/1.1\r\nConnection: close\r\n", "3", false, "abc", "Content-Length: 3\r\n\r\nabc"},
               {"GET / HTTP/1.1\r\n", "", true, "abc", "Connection: close\r\nContent-Length: 3\r\n\r\nabc"},
               {"HEAD / HTTP/1.1\r\n", "", true, "", "Connection: close\r\n\r\n"}};
  for (const auto &[requestText, preset, bufferAll, body, sent] : cases) {
    SocketPair pair;
    const Parser request = parsed(requestText + "\r\n"s);
    Parser response;
    if (*preset) response.SetHeader("Content-Length", preset);
    response.StartResponse("404", "Lost", request, pair.connection, bufferAll);
    const bool plain = !bufferAll && !response.sendingChunks;
    if (*body) response.Chunkify(body, pair.connection);
    response.Chunkify("", pair.connection);
    EXPECT_EQ(pair.connection.connected(), !plain);
    EXPECT_EQ(pair.sent(), request.protocol + " 404 Lost\r\n" + sent);
  }
}

TEST(HttpWriter, ARebuiltRequestReadsBackTheSame) {
  Parser request = parsed("PUT /a%20b+c?x=1+2 HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n");
  EXPECT_EQ(request.BuildRequest(), "PUT /a%20b%2bc?x=1%202 HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi");
}

TEST(HttpWriter, ProxiesABodyFramedAsItCame) {
  for (const auto &[header, body] : {std::pair("Content-Length: 5", "ab\ncd"),
                                     {"Transfer-Encoding: chunked", "3;x\r\na\nc\r\n1\r\nd\r\n0\r\n\r\n"}}) {
    SocketPair from, to;
    Parser response;
    response.headerOnly = true;
    from.connection.Received().append("HTTP/1.1 200 OK\r\n"s + header + "\r\n\r\n" + body[0]);
    ASSERT_TRUE(response.Read(from.connection));
    sendAll(from.peer.get(), body + 1 + "next"s);
    response.Proxy(from.connection, to.connection);
    EXPECT_EQ(to.sent(), body);
  }
}

TEST(HttpWriter, EchoesCurlsUploadsOverOneConnection) {
  const TempDir folder;
  const std::string upload = randomBytes(3'000'000);
  writeFile(folder / "upload", upload);
  Socket::Server server(kAnyPort, "127.0.0.1");
  const std::string url = loopbackUrl(server.getBoundAddr().port(), "/");
  Process curl({"curl", "-sS", "-H", "Expect:", "-H", "Transfer-Encoding: chunked", "--data-binary",
                "@" + folder / "upload", url, url});
  Socket::Connection client = server.accept();
  server.close();
  for (Parser request; client.spool();) {
    if (!request.Read(client)) continue;
    Parser response;
    response.setCORSHeaders();
    response.StartResponse(request, client);
    for (size_t i = 0; i < request.body.size(); i += 400'000)
      response.Chunkify(request.body.substr(i, 400'000), client);
    response.Chunkify("", client);
    request.Clean();
  }
  EXPECT_EQ(curl.wait(), 0) << curl.errors();
  EXPECT_TRUE(curl.output() == upload + upload);
}

} // namespace
