#include "support/curl.h"
#include "support/host.h"
#include "support/media.h"

#include <csignal>
#include <gmock/gmock.h>

namespace {

using namespace Testing;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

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
  const Arguments headers{"-H", "Host: '\"<img>", "-H", "X-Vek-Path: http://a/'\"<img>"};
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

} // namespace
