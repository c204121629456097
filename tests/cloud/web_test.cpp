// The schemes http and webdav, and through them the shared transport.
#include "cloud/behaviour.h"
#include "cloud/stand_in.h"
#include "support/nginx.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/scripted_server.h"
#include "util/text.h"

#include <csignal>

using namespace testing;
using namespace std::chrono_literals;

namespace Testing {
namespace {

/// WebDAV over TLS, with a password.
struct NginxDavPeer : FolderPeer {
  explicit NginxDavPeer(const Files &files) : FolderPeer(files) {
    writeFile(secrets / "users", "ann:{PLAIN}pass-word\n");
    setenv("SSL_CERT_FILE", certificate.certificate.c_str(), 1);
    scheme = "webdav";
    options = {{"endpoint", nginx.url()}, {"username", "ann"}, {"password", "pass-word"}};
    wrongCredentials = {{"password", "wrong"}};
  }

  TempDir secrets;
  Certificate certificate = makeCertificate(secrets);
  Nginx nginx{folder.path(),
              {"dav_ext_methods PROPFIND; auth_basic films; auth_basic_user_file " + secrets / "users;",
               "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;", certificate}};
};

/// With the password in the endpoint, which has a path.
struct RclonePeer : FolderPeer {
  explicit RclonePeer(const Files &files) : FolderPeer(files) {
    waitForPort(port, rclone);
    scheme = "webdav";
    options = {{"endpoint", "http://ann:p%40ss@" + address + "/dav/"}};
    wrongCredentials = {{"password", "wrong"}};
  }

  uint16_t port = freePort();
  std::string address = "127.0.0.1:" + std::to_string(port);
  Process rclone{{"rclone", "serve", "webdav", folder.path(), "--config", "", "--addr", address, "--baseurl", "/dav",
                  "--user", "ann", "--pass", "p@ss"}};
};

struct HttpPeer : FolderPeer {
  explicit HttpPeer(const Files &files) : FolderPeer(files) {
    scheme = "http";
    options = {{"endpoint", nginx.url()}, {"token", "sesame"}};
    wrongCredentials = {{"token", "barley"}};
    lists = false;
  }

  Nginx nginx{folder.path(), {R"(if ($http_authorization != "Bearer sesame") { return 401; })"}};
};

INSTANTIATE_TEST_SUITE_P(NginxDav, Behaviour, Values(startPeer<NginxDavPeer>));
INSTANTIATE_TEST_SUITE_P(RcloneDav, Behaviour, Values(startPeer<RclonePeer>));
INSTANTIATE_TEST_SUITE_P(Http, Behaviour, Values(startPeer<HttpPeer>));

Handle httpHandle(const StandIn &server) { return {"http", {{"endpoint", server.url()}, {"token", "very-secret"}}}; }

TEST(Transport, RefusesAnUntrustedCertificate) {
  const NginxDavPeer peer({});
  unsetenv("SSL_CERT_FILE");
  EXPECT_THAT(Handle("webdav", peer.options).list("/"), AllOf(failsWith("Unexpected"), HasSubstr("certificate")));
}

TEST(Transport, MakesOneRequestForATransferAndKeepsItsConnection) {
  const std::string contents = randomBytes(3'000'000);
  const HttpPeer peer(Files{{"film", contents}});
  const Handle handle("http", peer.options);
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(fetch(handle.urlFor("film")).body == contents);
    ASSERT_TRUE(workersEnd());
  }
  ASSERT_TRUE(waitUntil([&] { return peer.nginx.requests().size() >= 3; }));
  const std::string connection = split(peer.nginx.requests()[0], ' ')[0], get = connection + " GET /film 206 3000000";
  EXPECT_THAT(peer.nginx.requests(), ElementsAre(connection + " HEAD /film 200 0", get, get));
}

TEST(Transport, GathersLittleOfAFastServersBody) {
  const std::string contents = randomBytes(8 << 20);
  const FolderPeer files(Files{{"film", contents}});
  // A filter that may change the length makes nginx send in chunks.
  const Nginx nginx(files.folder.path(),
                    {"location /chunked { alias " + files.folder / "film; ssi on; ssi_types *; }"});
  for (const char *path : {"/film", "/chunked"}) {
    Cloud::HttpResponse response = Cloud::send({"GET", Cloud::Url::parse(nginx.url(path)).value()}, {});
    std::string body;
    for (std::string_view bytes; !(bytes = response.next()).empty(); body += bytes)
      ASSERT_LE(bytes.size(), 3 * Cloud::kChunkSize);
    EXPECT_TRUE(body == contents) << path;
  }
}

TEST(Transport, ADyingServerEndsTheTransferCleanly) {
  NginxDavPeer peer({});
  expectCleanBreak(peer, [&] { peer.nginx.process().signal(SIGKILL); });
}

TEST(Transport, TakesNothingButTheRangeForTheRange) {
  const std::string contents = "0123456789";
  const StandIn server([&](Asked asked) -> Reply {
    if (asked.url.path == "/whole") return {200, contents};
    if (asked.url.path == "/shifted") return {206, "012", {{"content-range", "bytes 0-2/10"}}};
    if (asked.url.path == "/unlabelled") return {206, "456"};
    if (asked.url.path == "/short") return {206, "4", {{"content-range", "bytes 4-6/10"}}};
    const int first = std::stoi(asked.header("range").substr(6));
    asked.headers["range"] = "bytes=" + std::to_string(first) + "-" + std::to_string(first + 1);
    return fileReply(asked, contents);
  });
  const Handle handle = httpHandle(server);
  EXPECT_EQ(handle.read("whole", 0, 3), "012");
  EXPECT_THAT(handle.read("whole", 4, 3), failsWith("Unsupported"));
  for (const char *path : {"shifted", "unlabelled", "short"})
    EXPECT_THAT(handle.read(path, 4, 3), failsWith("Unexpected"));
  EXPECT_EQ(handle.read("two-at-a-time", 3, 100), "3456789");
}

TEST(Transport, CredentialsFollowARedirectOnlyOnTheSameHost) {
  const StandIn other(
      [](const Asked &asked) { return asked.method == "GET" ? fileReply(asked, "abcdef") : Reply{403}; });
  const StandIn first([&](const Asked &asked) -> Reply {
    const Files targets{{"/a", "b c"},
                        {"/b%20c", other.url("/d?sig=1")},
                        {"/loop", "/loop"},
                        {"/local", "file:///etc/passwd"},
                        {"/ftp", "ftp://127.0.0.1/x"}};
    return {302, "", {{"location", targets.at(asked.url.path)}}};
  });
  const Handle handle = httpHandle(first);
  EXPECT_EQ(handle.read("a", 2, 2), "cd");
  EXPECT_THAT(handle.stat("a"), HasSubstr("\"size\":6"));
  for (const char *path : {"loop", "local", "ftp"}) EXPECT_THAT(handle.read(path, 0, 1), StartsWith("error: "));
  for (const Asked &asked : first.requests()) EXPECT_EQ(asked.header("authorization"), "Bearer very-secret");
  for (const Asked &asked : other.requests()) EXPECT_EQ(asked.header("authorization"), "");
}

TEST(Transport, GivesUpOnASilentServer) {
  Cloud::setTimeouts({.idle = 200ms});
  const StandIn server([](const Asked &) { return Reply{.status = 0, .stall = true}; });
  EXPECT_THAT(httpHandle(server).stat("a"),
              AllOf(StartsWith("error: Unexpected (temporary) at stat"), HasSubstr("timed out")));
}

TEST(Transport, EndsACallThatTricklesAndSaysWhy) {
  const std::string listing = "<multistatus xmlns=\"DAV:\">" + std::string(400 << 10, ' ') + "</multistatus>",
                    film = randomBytes(400 << 10);
  const ScriptedServer::Reply dav{httpResponse("207 Multi-Status", listing)},
      range{httpResponse("206 Partial Content", film, "Content-Range: bytes 0-409599/409600\r\n")};
  const auto slowly = [](ScriptedServer::Reply reply, std::chrono::milliseconds perKiB) {
    reply.perKiB = perKiB;
    return reply;
  };
  const std::string tooSlow = "the server sent fewer than 65536 bytes/s over 300 ms",
                    tooLong = "took longer than 400 ms";
  // About 20 KiB a second is below the least rate, about 300 above it: a read may then take as long as it needs. A
  // busy machine only slows the server down, so the least rate of the second is far below it.
  const Cloud::Timeouts below{.leastRate = 64 << 10, .rateWindow = 300ms, .call = 400ms},
      above{.leastRate = 4 << 10, .rateWindow = 300ms, .call = 400ms};
  const std::tuple<std::string, ScriptedServer::Reply, Cloud::Timeouts, std::string> cases[] = {
      {"webdav list", slowly(dav, 50ms), below, tooSlow}, {"webdav read", slowly(range, 50ms), below, tooSlow},
      {"http read", slowly(range, 50ms), below, tooSlow}, {"webdav list", slowly(dav, 3ms), above, tooLong},
      {"webdav read", slowly(range, 3ms), above, ""},
  };
  for (const auto &[call, reply, limits, why] : cases) {
    Cloud::setTimeouts(limits);
    const ScriptedServer server({reply});
    const auto [scheme, operation] = Cloud::cut(call, ' ');
    const Handle handle(std::string(scheme), {{"endpoint", server.url()}});
    const std::string result = operation == "list" ? handle.list("films") : handle.read("film", 0, film.size());
    if (why.empty())
      EXPECT_TRUE(result == film) << call << ": " << result.substr(0, 300);
    else
      EXPECT_THAT(result,
                  AllOf(StartsWith("error: Unexpected (temporary) at " + std::string(operation)), HasSubstr(why)))
          << call;
  }
}

TEST(Transport, EndsAReadWhoseLookupOrErrorTrickles) {
  Cloud::setTimeouts({.leastRate = 1 << 10, .rateWindow = 300ms, .call = 400ms});
  // About 100 KiB a second: far above the least rate, however busy the machine, so only the call limit can end what is
  // read whole.
  const auto slowly = [](std::string response) { return ScriptedServer::Reply{std::move(response), false, 10ms}; };
  const std::string padding(200 << 10, ' '), link = R"({"result":0,"path":"/f","hosts":["127.0.0.1:9"])",
                                             fault = "<Error><Code>InternalError</Code><Message>busy</Message></Error>",
                                             tooLong = "took longer than 400 ms";
  const auto pcloud = [&](std::function<ScriptedServer::Reply()> login, std::function<ScriptedServer::Reply()> rest) {
    return [=](const std::string &request, size_t) { return request.starts_with("POST /userinfo") ? login() : rest(); };
  };
  const auto loggedIn = [] { return ScriptedServer::Reply{httpResponse("200 OK", R"({"result":0,"auth":"t"})")}; };
  const std::tuple<std::string, ScriptedServer::Script, std::string> cases[] = {
      {"pcloud link", pcloud(loggedIn, [&] { return slowly(httpResponse("200 OK", link + padding + "}")); }), tooLong},
      {"pcloud refusal",
       pcloud(loggedIn,
              [&] {
                return slowly(httpResponse("500 Internal Server Error", R"({"result":5000,"error":"busy"})" + padding));
              }),
       tooLong},
      // Each answer alone comes within the limit, but together they do not.
      {"pcloud login and link",
       pcloud(
           [&] {
             return slowly(httpResponse("200 OK", R"({"result":0,"auth":"t")" + std::string(25 << 10, ' ') + "}"));
           },
           [&] { return slowly(httpResponse("200 OK", link + std::string(25 << 10, ' ') + "}")); }),
       tooLong},
      {"s3 refusal",
       [&](const std::string &, size_t) { return slowly(httpResponse("500 Internal Server Error", fault + padding)); },
       tooLong},
      // What an error says is in its first lines, and the rest of one that does not end is not waited for.
      {"s3 endless refusal",
       [&](const std::string &, size_t) {
         return ScriptedServer::Reply{httpResponse("500 Internal Server Error", fault + padding, "", 1 << 30)};
       },
       "InternalError: busy"},
      {"pcloud endless refusal",
       pcloud(loggedIn,
              [&] {
                return ScriptedServer::Reply{httpResponse("500 Internal Server Error",
                                                          R"({"result":5000,"error":"busy"})" + padding, "", 1 << 30)};
              }),
       "5000: busy"},
  };
  for (const auto &[call, script, why] : cases) {
    const ScriptedServer server(script);
    const Options options = call.starts_with("s3")
                                ? Options{{"endpoint", server.url()},
                                          {"bucket", "films"},
                                          {"region", "us-east-1"},
                                          {"access_key_id", "a"},
                                          {"secret_access_key", "b"}}
                                : Options{{"endpoint", server.url()}, {"username", "ann"}, {"password", "pass"}};
    const Handle handle(std::string(Cloud::cut(call, ' ').first), options);
    EXPECT_THAT(handle.read("film", 0, 10), AllOf(StartsWith("error: Unexpected (temporary) at read"), HasSubstr(why)))
        << call;
  }
}

TEST(Transport, EndsATlsTransferThatTricklesOrStalls) {
  const std::string contents = randomBytes(4 << 20);
  const NginxDavPeer peer(Files{{"film", contents}});
  // TLS hands on nothing of a record of 16 KiB before its last byte: a trickle of it comes in steps of 32 ms. Only
  // the limit that each case is about may end it, however long a busy machine keeps the server or the relay waiting.
  const std::tuple<std::chrono::milliseconds, Cloud::Timeouts, std::string> cases[] = {
      {2ms,
       {.idle = 60s, .leastRate = 4 << 20, .rateWindow = 1s},
       "the server sent fewer than 4194304 bytes/s over 1 s"},
      {1h, {.idle = 250ms, .leastRate = 1, .rateWindow = 60s}, "timed out waiting for the server"},
  };
  for (const auto &[perKiB, limits, why] : cases) {
    Cloud::setTimeouts(limits);
    const TrickleRelay relay(peer.nginx.port(), 256 << 10, perKiB);
    const Handle handle("webdav", with(peer.options, {{"endpoint", loopbackUrl(relay.port, "", "https")}}));
    EXPECT_THAT(handle.read("film", 0, contents.size()),
                AllOf(StartsWith("error: Unexpected (temporary) at read"), HasSubstr(why)));
  }
}

TEST(Transport, KeepsLineBreaksOffTheWireAndSecretsOutOfErrors) {
  const StandIn server([](const Asked &) { return Reply{500}; });
  EXPECT_THAT(Handle("http", {{"endpoint", server.url()}, {"token", "a\r\nX: y"}}).stat("a"),
              failsWith("ConfigInvalid"));
  EXPECT_THAT(server.requests(), IsEmpty());

  const std::string endpoint = "http://ann:hunter2@" + server.url("/?sig=hunter2").substr(7);
  EXPECT_THAT(Handle("webdav", {{"endpoint", endpoint}}).list("/"), AllOf(HasSubstr("500"), Not(HasSubstr("hunter"))));
  for (const char *invalid : {"http://ann:hunter2@host:port", "ann:hunter 2@[", "http://ann:hunter?2@host"})
    EXPECT_THAT(createError("webdav", {{"endpoint", invalid}}),
                AllOf(EndsWith("endpoint is invalid"), Not(HasSubstr("hunter"))));
}

TEST(Webdav, ReadsTheListingOfAServerBehindAProxy) {
  const StandIn server([](const Asked &asked) -> Reply {
    return {207, R"(<multistatus xmlns="DAV:" xmlns:x="DAV:">
      <response><href>http://)" +
                     asked.header("host") + R"(/other/a%20b#1</href>
        <propstat><prop><getcontentlength/></prop><status>HTTP/1.1 404 Not Found</status></propstat>
        <propstat><prop><x:getcontentlength> 7 </x:getcontentlength></prop><status>HTTP/1.1 200 OK</status></propstat>
      </response>
      <response><href>/other/</href><propstat><prop><resourcetype><collection/></resourcetype></prop></propstat></response>
      <response><href>/other/..</href></response>
      <response><href>/other/hidden</href><status>HTTP/1.1 403 Forbidden</status></response></multistatus>)"};
  });
  EXPECT_THAT(Handle("webdav", {{"endpoint", server.url()}}).items("films"), ElementsAre("a b#1:7"));
}

TEST(Webdav, ListsStatsAndServesFilesOfAServerThatAProxyServesUnderAnotherPath) {
  TempDir folder;
  writeFile(folder / "dav/films/a b.mkv", "film");
  writeFile(folder / "dav/films/sub/c", "c");
  const Nginx server(folder.path(), {"location /dav/ { dav_ext_methods PROPFIND; }",
                                     "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;"});
  const Nginx proxy(folder.path(),
                    {"location /remote/ { proxy_pass http://127.0.0.1:" + std::to_string(server.port()) + "/dav/; }"});
  const Handle handle("webdav", {{"endpoint", proxy.url("/remote/")}});
  EXPECT_THAT(handle.items("films"), ElementsAre("sub/", "a b.mkv:4"));
  EXPECT_EQ(handle.stat("films/a b.mkv"), R"({"path":"films/a b.mkv","dir":false,"size":4})");
  EXPECT_EQ(handle.stat("films/sub/"), R"({"path":"films/sub","dir":true,"size":0})");
  EXPECT_EQ(handle.stat(""), R"({"path":"","dir":true,"size":0})");
  EXPECT_THAT(handle.stat("films/a b.srt"), failsWith("NotFound"));
  const Answer film = fetch(handle.urlFor("films/a b.mkv"));
  EXPECT_EQ(film.status, "200 OK");
  EXPECT_EQ(film.body, "film");
  EXPECT_THAT(fetch(handle.urlFor("films/a b.srt")).status, StartsWith("404"));
}

TEST(Sizes, AnUnreadableSizeIsUnknownAndNoneReaches2To63) {
  // The second member is the size that is kept; where it is unknown a listing shows 0 and a stat fails.
  const std::pair<std::string, std::string> answers[] = {
      {"9223372036854775807", "9223372036854775807"},
      {" 7 ", "7"},
      {"9223372036854775808", ""},
      {"99999999999999999999999", ""},
      {"-1", ""},
      {"", ""},
      {"12abc", ""},
  };
  for (const auto &[answer, size] : answers) {
    const bool number = !answer.empty() && answer.find_first_not_of("-0123456789") == answer.npos;
    const std::string json = number ? answer : "\"" + answer + "\"";
    const StandIn server([&](const Asked &asked) -> Reply {
      // libcurl itself refuses some of these lengths; a server that knows no HEAD then gets a GET.
      if (asked.method == "HEAD") return {200, "", {{"content-length", answer}}};
      if (asked.header("range") == "bytes=0-0") return {206, "x", {{"content-range", "bytes 0-0/" + answer}}};
      if (asked.method == "PROPFIND")
        return {207, "<multistatus xmlns=\"DAV:\"><response><href>/films/a</href><propstat><prop><getcontentlength>" +
                         answer + "</getcontentlength></prop></propstat></response></multistatus>"};
      if (asked.query("comp") == "list")
        return {200, "<EnumerationResults><Blobs><Blob><Name>films/a</Name><Properties><Content-Length>" + answer +
                         "</Content-Length></Properties></Blob></Blobs></EnumerationResults>"};
      if (asked.query("format") == "json")
        return {200, asked.query("marker").empty() ? R"([{"name":"films/a","bytes":)" + json + "}]" : "[]"};
      if (asked.url.path != "/v1/disk/resources")
        return {200, "<ListBucketResult><Contents><Key>films/a</Key><Size>" + answer +
                         "</Size></Contents></ListBucketResult>"};
      if (asked.query("fields") == "type,size") return {200, R"({"type":"file","size":)" + json + "}"};
      return {200,
              R"({"type":"dir","_embedded":{"total":1,"items":[{"name":"a","type":"file","size":)" + json + "}]}}"};
    });
    Cloud::divertOrigin("https://cloud-api.yandex.net", server.url());
    const Handle http = httpHandle(server), dav("webdav", {{"endpoint", server.url()}}),
                 s3("s3", {{"endpoint", server.url()}, {"bucket", "b"}, {"region", "r"}, {"skip_signature", "on"}}),
                 yandex("yandex-disk", {{"access_token", "t"}}),
                 azblob("azblob", {{"endpoint", server.url()}, {"container", "c"}, {"skip_signature", "on"}}),
                 swift("swift", {{"endpoint", server.url()}, {"container", "c"}, {"token", "t"}});
    const auto statMatcher =
        size.empty() ? failsWith("Unexpected") : Matcher<std::string>(EndsWith(",\"size\":" + size + "}"));
    for (const Handle *handle : {&http, &dav, &s3, &yandex, &azblob, &swift})
      EXPECT_THAT(handle->stat("films/a"), statMatcher) << answer << lmrc_scheme(handle->get());
    for (const Handle *handle : {&dav, &s3, &yandex, &azblob, &swift})
      EXPECT_THAT(handle->items("films"), ElementsAre("a:" + (size.empty() ? "0" : size))) << answer;

    const Answer served = fetch(http.urlFor("a"), "", "HEAD");
    EXPECT_EQ(served.status, size.empty() ? "502 Bad Gateway" : "200 OK") << answer;
    EXPECT_THAT(served.head, HasSubstr("Content-Length: " + (size.empty() ? "0" : size))) << answer;
  }
}

std::string davResponse(const std::string &href, const std::string &properties = "") {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + properties +
         "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

std::string multistatus(const std::string &responses) {
  return R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">)" + responses + "</D:multistatus>";
}

/// `element` written again and again, to nearly the most that an answer may hold; under a sanitizer, which checks no
/// bound of memory, to a few MiB.
std::string repeated(const std::string &element) {
  const size_t size = kSanitized ? 4 << 20 : 63 << 20;
  std::string elements;
  while (elements.size() + element.size() < size) elements += element;
  return elements;
}

TEST(Webdav, AListingCostsAFewTimesTheAnswer) {
  std::string entries, elsewhere;
  for (int i = 0; i < (kSanitized ? 20'000 : 1'000'000); ++i)
    entries += "<D:response><D:href>/" + std::to_string(i) + "</D:href></D:response>";
  // A server that names itself another way, and names the folder last or not at all: as many as the most that an
  // answer may hold.
  for (int i = 0; i < (kSanitized ? 20'000 : 800'000); ++i)
    elsewhere += "<D:response><D:href>http://backend.internal:8080/" + std::to_string(i) + "</D:href></D:response>";
  const std::string folder =
      davResponse("http://backend.internal:8080/", "<D:resourcetype><D:collection/></D:resourcetype>");
  const std::tuple<std::string, size_t, std::string> cases[] = {
      {repeated("<a/>"), 0, "[] abc"},
      {repeated("<a>&amp;</a>"), 0, "[] abc"},
      {repeated("<D:response/>"), 0, "[] abc"},
      {entries, 1000, "] abc"},
      {elsewhere + folder, 1000, "] abc"},
      // None of them is known to lie in the folder.
      {elsewhere, 0, "- abc"},
  };
  for (const auto &[responses, listed, output] : cases) {
    const std::string body = multistatus(responses);
    const StandIn server([&](const Asked &asked) {
      return asked.method == "PROPFIND" ? Reply{207, body} : fileReply(asked, "abc");
    });
    const MeasuredOutcome outcome =
        runMeasured({buildPath("tests/cloud_c_host"), "webdav", R"({"endpoint":")" + server.url() + "\"}"});
    const std::string name = responses.substr(0, 30) + (responses.ends_with(folder) ? " with the folder last" : "");
    EXPECT_THAT(outcome.output, EndsWith(output)) << name;
    EXPECT_EQ(split(outcome.output, '{').size() - 1, listed) << name;
    EXPECT_TRUE(kSanitized || outcome.peakMemoryKiB < 64 << 10) << outcome.peakMemoryKiB << name;
  }
}

TEST(Webdav, ListsOnlyWhatLiesInTheFolderAndStatsWhatWasAsked) {
  const auto size = [](int bytes) { return "<D:getcontentlength>" + std::to_string(bytes) + "</D:getcontentlength>"; };
  const StandIn server([&](const Asked &asked) -> Reply {
    const std::string self = "http://" + asked.header("host");
    if (asked.header("depth") == "0" && asked.url.path.ends_with("missing"))
      return {207, multistatus(davResponse("/films/other", size(5)))};
    if (asked.header("depth") == "0")
      return {207, multistatus(davResponse("/films/other", size(5)) + davResponse(asked.url.path, size(7)))};
    return {207, multistatus(davResponse("/films/", "<D:resourcetype><D:collection/></D:resourcetype>") +
                             davResponse("/films/a", size(1)) + davResponse(self + "/films/b", size(2)) +
                             davResponse("e%20f", size(3)) + davResponse("/films/./g/", size(4)) +
                             davResponse("http://elsewhere/films/x") + davResponse("file:///films/x") +
                             davResponse("//elsewhere/films/x") + davResponse("/films/../x") + davResponse("../x") +
                             davResponse("/films/%2e%2E/x") + davResponse("/films/y/x") + davResponse("/films/y%2Fx") +
                             davResponse("/x"))};
  });
  const Handle handle("webdav", {{"endpoint", server.url()}});
  EXPECT_THAT(handle.items("films"), ElementsAre("a:1", "b:2", "e f:3", "g:4"));
  EXPECT_THAT(handle.stat("films/a%2Fb"), HasSubstr("\"size\":7"));
  EXPECT_THAT(handle.stat("films/missing"), failsWith("NotFound"));
}

TEST(Webdav, ListsAndStatsAServerThatNamesItselfAnotherWay) {
  const std::string folder = "<D:resourcetype><D:collection/></D:resourcetype>";
  const auto size = [](int bytes) { return "<D:getcontentlength>" + std::to_string(bytes) + "</D:getcontentlength>"; };
  // The name that the server gives itself, from the port that reached it.
  const std::function<std::string(const std::string &)> names[] = {
      [](const std::string &port) { return "http://localhost:" + port; },
      [](const std::string &port) { return "https://127.0.0.1:" + port; },
      [](const std::string &) { return std::string("http://backend.internal:8080"); },
      [](const std::string &) { return std::string("//backend.internal:8080"); },
  };
  for (const auto &name : names) {
    const StandIn server([&](const Asked &asked) -> Reply {
      const std::string self = name(std::to_string(asked.url.port));
      if (asked.header("depth") == "0")
        return {207,
                multistatus(davResponse(self + asked.url.path, asked.url.path.ends_with("/d") ? folder : size(7)))};
      // One server names the folder last.
      const std::string named = davResponse(self + "/films/", folder);
      const bool last = self.starts_with("//");
      return {207, multistatus((last ? "" : named) + davResponse(self + "/films/a%20b", size(1)) +
                               davResponse("/films/c", size(2)) + davResponse(self + "/films/d/", folder) +
                               davResponse("http://elsewhere/films/x") + davResponse(self + "/films/d/y") +
                               (last ? named : ""))};
    });
    const Handle handle("webdav", {{"endpoint", server.url()}});
    const std::string form = name("P");
    EXPECT_THAT(handle.items("films"), ElementsAre("d/", "a b:1", "c:2")) << form;
    EXPECT_THAT(handle.stat("films/a b"), EndsWith(R"("dir":false,"size":7})")) << form;
    EXPECT_THAT(handle.stat("films/d/"), HasSubstr(R"("dir":true)")) << form;
  }
}

TEST(Webdav, SaysSoWhereNoResourceThatTheAnswerNamesLiesInTheFolder) {
  const std::string answers[] = {
      multistatus(davResponse("http://elsewhere/films/a", "<D:getcontentlength>1</D:getcontentlength>") +
                  davResponse("http://elsewhere/films/b")),
      multistatus(davResponse("/films/", "<D:resourcetype><D:collection/></D:resourcetype>") +
                  davResponse("http://elsewhere/films/a") + davResponse("file:///films/b") +
                  davResponse("/films/../c")),
      multistatus(davResponse("/x") + davResponse("/other/y")),
  };
  for (const std::string &answer : answers) {
    const StandIn server([&](const Asked &) { return Reply{207, answer}; });
    EXPECT_THAT(
        Handle("webdav", {{"endpoint", server.url()}}).list("films"),
        AllOf(failsWith("Unexpected"), HasSubstr("none of the resources that the server names lies in the folder")))
        << answer;
  }
  // A folder with nothing in it, named in any way and as often as the server likes, is no such answer.
  for (const std::string self : {"/films/", "http://elsewhere/films"}) {
    const StandIn server([&](const Asked &) {
      const std::string named = davResponse(self, "<D:resourcetype><D:collection/></D:resourcetype>");
      return Reply{207, multistatus(named + named)};
    });
    EXPECT_EQ(Handle("webdav", {{"endpoint", server.url()}}).list("films"), "[]") << self;
  }
}

/// A response as Apache's mod_dav, Nextcloud or IIS writes it, with the properties that a listing asks for.
std::string serverResponse(std::string_view server, const std::string &href, std::optional<int> size) {
  const std::string type = size ? "" : "<D:collection/>", length = size ? std::to_string(*size) : "";
  if (server == "apache")
    return "<D:response xmlns:lp1=\"DAV:\">\n<D:href>" + href +
           "</D:href>\n<D:propstat>\n<D:prop>\n<lp1:resourcetype>" + type + "</lp1:resourcetype>\n" +
           (size ? "<lp1:getcontentlength>" + length + "</lp1:getcontentlength>\n" : "") +
           "</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n</D:propstat>\n" +
           (size ? ""
                 : "<D:propstat>\n<D:prop>\n<lp1:getcontentlength/>\n</D:prop>\n"
                   "<D:status>HTTP/1.1 404 Not Found</D:status>\n</D:propstat>\n") +
           "</D:response>\n";
  if (server == "nextcloud")
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype>" +
           (size ? "" : "<d:collection/>") + "</d:resourcetype>" +
           (size ? "<d:getcontentlength>" + length + "</d:getcontentlength>" : "") +
           "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>" +
           (size ? ""
                 : "<d:propstat><d:prop><d:getcontentlength/></d:prop>"
                   "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>") +
           "</d:response>";
  return "<a:response><a:href>" + href + "</a:href><a:propstat><a:status>HTTP/1.1 200 OK</a:status><a:prop>" +
         "<a:getcontentlength b:dt=\"int\">" + (size ? length : "0") + "</a:getcontentlength><a:resourcetype>" + type +
         "</a:resourcetype></a:prop></a:propstat></a:response>";
}

/// The listing of a folder with a folder and two films, as that server writes it, at `base` of `origin`.
std::string serverListing(std::string_view server, const std::string &origin, const std::string &base) {
  const std::string open = server == "apache" ? "<D:multistatus xmlns:D=\"DAV:\" xmlns:ns0=\"DAV:\">\n"
                           : server == "nextcloud"
                               ? "<d:multistatus xmlns:d=\"DAV:\" xmlns:s=\"http://sabredav.org/ns\" "
                                 "xmlns:oc=\"http://owncloud.org/ns\">"
                               : "<a:multistatus xmlns:b=\"urn:uuid:c2f41010-65b3-11d1-a29f-"
                                 "00aa00c14882/\" xmlns:a=\"DAV:\">";
  const std::string href = (server == "iis" ? origin : "") + base + "films/";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + open + serverResponse(server, href, std::nullopt) +
         serverResponse(server, href + "a%20b.mkv", 1234) + serverResponse(server, href + "sub/", std::nullopt) +
         serverResponse(server, href + "%C3%A9t%C3%A9.mp4", 42) + "</" + open.substr(1, open.find(' ') - 1) + ">";
}

/// ASCII text in UTF-16, with a byte order mark or without.
std::string utf16(std::string_view text, bool little, bool mark) {
  std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (const char c : text) out += little ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

TEST(Webdav, ReadsWhatRealServersAnswerInEachOfItsForms) {
  const auto replaced = [](std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = text.find(from, at)) != text.npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
  };
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  const std::function<std::string(const std::string &)> forms[] = {
      [](const std::string &origin) { return serverListing("apache", origin, "/"); },
      [](const std::string &origin) { return serverListing("nextcloud", origin, "/remote.php/dav/files/ann/"); },
      [](const std::string &origin) { return serverListing("iis", origin, "/"); },
      [](const std::string &origin) { return "\xEF\xBB\xBF" + serverListing("apache", origin, "/"); },
      [&](const std::string &origin) {
        return utf16(replaced(serverListing("nextcloud", origin, "/"), "utf-8", "UTF-16"), true, true);
      },
      [&](const std::string &origin) {
        return utf16(replaced(serverListing("iis", origin, "/"), "utf-8", "UTF-16"), false, true);
      },
      [&](const std::string &origin) {
        return utf16(replaced(serverListing("apache", origin, "/"), "utf-8", "UTF-16"), true, false);
      },
      [&](const std::string &origin) {
        return replaced(replaced(serverListing("apache", origin, "/"), "utf-8", "ISO-8859-1"), "%C3%A9", "\xE9");
      },
      [&](const std::string &origin) {
        return replaced(replaced(serverListing("nextcloud", origin, "/"), "utf-8", "latin1"), "%C3%A9", "\xE9");
      },
      [&](const std::string &origin) {
        // Comments, instructions, a document type, CDATA, blanks and another prefix for the same namespace.
        std::string text = replaced(serverListing("apache", origin, "/"), "<D:href>/films/a%20b.mkv</D:href>",
                                    "<D:href><![CDATA[/films/a b.mkv]]></D:href><!-- a film -->");
        text = replaced(text, "<D:response", "<?stamp 1?>\n  <D:response");
        text = replaced(text, "<D:multistatus", "<!DOCTYPE multistatus [<!-- it's DAV -->]><x:multistatus");
        text = replaced(text, "</D:multistatus>", "</x:multistatus>");
        return replaced(text, "xmlns:D=\"DAV:\" xmlns:ns0", "xmlns:D=\"DAV:\" xmlns:x=\"DAV:\" xmlns:ns0");
      },
  };
  for (size_t form = 0; form < std::size(forms); ++form) {
    const StandIn server([&](const Asked &asked) { return Reply{207, forms[form]("http://" + asked.header("host"))}; });
    const std::string base = form == 1 ? "/remote.php/dav/files/ann/" : "/";
    EXPECT_THAT(Handle("webdav", {{"endpoint", server.url(base)}}).items("films"),
                ElementsAre("sub/", "a b.mkv:1234", "été.mp4:42"))
        << form;
  }
}

TEST(Webdav, ReadsAnswersALittleOffXmlWithEveryEntry) {
  const auto replaced = [](std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    return at == text.npos ? text : text.replace(at, from.size(), to);
  };
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  const std::vector<std::string> named = {"sub/", "a b.mkv:1234", "\u00E9t\u00E9.mp4:42"};
  const std::pair<std::function<std::string(const std::string &)>, std::vector<std::string>> forms[] = {
      // A script's stray line breaks before the declaration, or after a byte order mark.
      {[](const std::string &listing) { return "\n" + listing; }, named},
      {[](const std::string &listing) { return " \r\n\t\n" + listing; }, named},
      {[](const std::string &listing) { return "\xEF\xBB\xBF\n" + listing; }, named},
      // A declaration without a version, or given twice.
      {[&](const std::string &listing) { return replaced(listing, declaration, "<?xml encoding=\"utf-8\"?>"); }, named},
      {[&](const std::string &listing) { return declaration + "\n" + listing; }, named},
      // Names with a bare ampersand, with HTML's references, or with one that nothing declares.
      {[&](const std::string &listing) { return replaced(listing, "a%20b.mkv", "a%20&%20b.mkv"); },
       {"sub/", "a & b.mkv:1234", "\u00E9t\u00E9.mp4:42"}},
      {[&](const std::string &listing) { return replaced(listing, "%C3%A9t%C3%A9.mp4", "&eacute;t&eacute;.mp4"); },
       named},
      {[&](const std::string &listing) { return replaced(listing, "a%20b.mkv", "a&nbsp;b&amp;&copy;.mkv"); },
       {"sub/", "a\u00A0b&\u00A9.mkv:1234", "\u00E9t\u00E9.mp4:42"}},
      {[&](const std::string &listing) { return replaced(listing, "a%20b.mkv", "a&b;c&#0;.mkv"); },
       {"sub/", "a&b;c&#0;.mkv:1234", "\u00E9t\u00E9.mp4:42"}},
  };
  for (const auto &[form, names] : forms) {
    const StandIn server([&](const Asked &asked) {
      return Reply{207, form(serverListing("apache", "http://" + asked.header("host"), "/"))};
    });
    EXPECT_THAT(Handle("webdav", {{"endpoint", server.url()}}).items("films"), ElementsAreArray(names))
        << form(serverListing("apache", "", "/")).substr(0, 60);
  }
}

TEST(Webdav, ReadsNamesInTheEncodingDeclaredAndWhatIsNotUtf8AsU_FFFD) {
  // A NAS that writes names as its disk holds them, controls too, in answers that declare UTF-8, nothing, or an
  // encoding that expat does not know itself. The href of the last entry comes after 64 KiB of blanks, past what is
  // read at once.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"encoding=\"utf-8\"", {"caf\uFFFD.mkv:1", "\uFFFD\uFFFDb:2", "\u00E9\uFFFD\uFFFD:3"}},
      {"", {"caf\uFFFD.mkv:1", "\uFFFD\uFFFDb:2", "\u00E9\uFFFD\uFFFD:3"}},
      {"encoding=\"Windows-1252\"", {"caf\u00E9.mkv:1", "\u20AC\u00E9b:2", "\u00C3\u00A9\uFFFD\u00C3:3"}},
      {"encoding='cp1252'", {"caf\u00E9.mkv:1", "\u20AC\u00E9b:2", "\u00C3\u00A9\uFFFD\u00C3:3"}},
      {"encoding=\"ascii\"", {"caf\uFFFD.mkv:1", "\uFFFD\uFFFDb:2", "\u00E9\uFFFD\uFFFD:3"}},
      {"encoding=\"US-ASCII\"", {"caf\uFFFD.mkv:1", "\uFFFD\uFFFDb:2", "\u00E9\uFFFD\uFFFD:3"}},
      // Encodings that the system reads, with U+FFFD for what XML leaves out.
      {"encoding=\"iso-8859-15\"", {"caf\u00E9.mkv:1", "\u0080\u00E9b:2", "\u00C3\u00A9\uFFFD\u00C3:3"}},
      {"encoding=\"windows-1251\"", {"caf\u0439.mkv:1", "\u0402\u0439b:2", "\u0413\u00A9\uFFFD\u0413:3"}},
      // One that it does not know.
      {"encoding=\"x-unheard-of\"", {"caf\uFFFD.mkv:1", "\uFFFD\uFFFDb:2", "\u00E9\uFFFD\uFFFD:3"}},
  };
  for (const auto &[encoding, names] : cases) {
    const std::string body = "<?xml version=\"1.0\" " + encoding + "?><D:multistatus xmlns:D=\"DAV:\">" +
                             davResponse("/films/", "<D:resourcetype><D:collection/></D:resourcetype>") +
                             davResponse("/films/caf\xE9.mkv", "<D:getcontentlength>1</D:getcontentlength>") +
                             davResponse("/films/\x80\xE9"
                                         "b",
                                         "<D:getcontentlength>2</D:getcontentlength>") +
                             std::string(64 << 10, ' ') +
                             davResponse("/films/\xC3\xA9\x01\xC3", "<D:getcontentlength>3</D:getcontentlength>") +
                             "</D:multistatus>";
    const StandIn server([&](const Asked &) { return Reply{207, body}; });
    EXPECT_THAT(Handle("webdav", {{"endpoint", server.url()}}).items("films"), UnorderedElementsAreArray(names))
        << encoding;
  }
  // One whose markup may hold what reads as "<" in ASCII.
  const StandIn server([&](const Asked &) {
    return Reply{207, "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><D:multistatus xmlns:D=\"DAV:\">" +
                          davResponse("/films/a") + "</D:multistatus>"};
  });
  EXPECT_THAT(Handle("webdav", {{"endpoint", server.url()}}).list("films"),
              HasSubstr("the answer is not an XML multistatus: it is written in iso-2022-jp, which is not read"));
}

TEST(Webdav, ReadsNamesInEachEncodingThatTheSystemReads) {
  // Names that would read alike as U+FFFD, written by iconv in the encoding that the answer declares; in Shift_JIS and
  // Big5 some hold a byte that reads as a backslash in ASCII.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"windows-1251", {"\u0424\u0438\u043B\u044C\u043C.mkv", "\u0424\u043E\u0442\u043E.jpg"}},
      {"KOI8-R", {"\u0424\u0438\u043B\u044C\u043C.mkv", "\u0424\u043E\u0442\u043E.jpg"}},
      {"Shift_JIS", {"\u6620\u753B.mkv", "\u30BD\u30FC\u30B9.mp4"}},
      {"EUC-JP", {"\u6620\u753B.mkv", "\u97F3\u697D.mp3"}},
      {"GB18030", {"\u7535\u5F71.mkv", "\u97F3\u4E50.mp3"}},
      {"Big5", {"\u96FB\u5F71.mkv", "\u8A31\u529F\u84CB.mp4"}},
      {"ISO-8859-15", {"\u20ACuro.mkv", "\u0152uvre.mp4"}},
  };
  for (const auto &[encoding, names] : cases) {
    std::string responses = davResponse("/films/", "<D:resourcetype><D:collection/></D:resourcetype>");
    std::vector<std::string> listed;
    for (const std::string &name : names) {
      responses += davResponse("/films/" + name, "<D:getcontentlength>1</D:getcontentlength>");
      listed.push_back(name + ":1");
    }
    const std::string body = outputOf({"iconv", "-f", "UTF-8", "-t", encoding},
                                      {.input = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" +
                                                "<D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>"});
    const StandIn server([&](const Asked &) { return Reply{207, body}; });
    EXPECT_THAT(Handle("webdav", {{"endpoint", server.url()}}).items("films"), UnorderedElementsAreArray(listed))
        << encoding;
  }
}

TEST(Webdav, RefusesAnAnswerThatIsNotXmlAndSaysWhere) {
  const std::pair<std::string, std::string> answers[] = {
      {multistatus(davResponse("/films/" + std::string(1'600'000, '<'))),
       "not well-formed (invalid token) at line 1, column 80"},
      {multistatus("<D:response><D:href>/films/a</D:hre></D:response>"), "mismatched tag at line 1, column 82"},
      {multistatus(davResponse("/films/a")).substr(0, 120), "unclosed token at line 1, column 118"},
      {"<html><body>Sign in</body></html>", "its top element is html"},
  };
  for (const auto &[answer, why] : answers) {
    const StandIn server([&](const Asked &) { return Reply{207, answer}; });
    EXPECT_THAT(Handle("webdav", {{"endpoint", server.url()}}).list("films"),
                AllOf(failsWith("Unexpected"), HasSubstr("the answer is not an XML multistatus: " + why)))
        << answer.substr(0, 130);
  }
}

TEST(Webdav, TakesAnAnswerOnceItsTopElementHasClosed) {
  const std::string listing =
      multistatus(davResponse("/films/", "<D:resourcetype><D:collection/></D:resourcetype>") + davResponse("/films/a"));
  const StandIn server([&](const Asked &) {
    return Reply{207, listing + "\n<br />\n<b>Warning</b>:  Undefined index & more in <b>dav.php</b><br />\n"};
  });
  EXPECT_THAT(Handle("webdav", {{"endpoint", server.url()}}).items("films"), ElementsAre("a:0"));
}

TEST(Webdav, TakesAWholeAnswerAtOnceOnAConnectionThatStaysOpen) {
  // A few KiB, with its declaration or without, after which the server says nothing more but keeps the connection.
  std::string responses;
  for (int i = 0; i < 20; ++i)
    responses += davResponse("/films/" + std::to_string(i), "<D:getcontentlength>1</D:getcontentlength>");
  const std::string listings[] = {
      multistatus(davResponse("/films/", "<D:resourcetype><D:collection/></D:resourcetype>") + responses),
      "<D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>",
      "\n<?xml version=\"1.0\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>",
  };
  for (const std::string &listing : listings) {
    const StandIn server([&](const Asked &) {
      return Reply{
          .status = 207, .body = listing + std::string(100'000, ' '), .cutAfter = listing.size(), .stall = true};
    });
    EXPECT_EQ(split(Handle("webdav", {{"endpoint", server.url()}}).list("films"), '{').size(), 21u)
        << listing.substr(0, 60);
  }
}

} // namespace
} // namespace Testing
