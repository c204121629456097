#include "httpserver/routes.h"
#include "monitoring/metrics.h"
#include "renderer/fakes.h"
#include "renderer/soap_text.h"
#include "upnp/handlers.h"
#include "upnp/xml.h"

#include <gmock/gmock.h>

namespace Renda {
namespace {

using namespace Testing;
using httpserver::Response;
using testing::HasSubstr;
using testing::Not;

constexpr const char *kScaledAgent = "AWEME/1.0 CFNetwork/1.2 Darwin/22";
const SoapArguments kSeek = {{"Unit", "REL_TIME"}, {"Target", "0:01:30"}};

class Actions : public testing::Test {
protected:
  Response request(httpserver::Request r) {
    httpserver::Mux mux;
    httpserver::RegisterHTTP(mux, "http://192.0.2.1:8200", "uuid:device", *st, cfg);
    Response w;
    httpserver::LogMiddleware(mux)(w, r);
    return w;
  }

  Response post(const std::string &action, const SoapArguments &arguments = {}) {
    const httpserver::Headers headers = {{"soapaction", "\"urn:a#b#" + action + "\""},
                                         {"User-Agent", agent},
                                         {"Authorization", "Basic hidden"},
                                         {"cookie", "id=hidden"}};
    return request(
        {"POST", controlPath(action), host + ":" + std::to_string(++port), headers, soapBody(action, arguments)});
  }

  /// The fault's code, or what the answer holds.
  std::string call(const std::string &action, const SoapArguments &arguments = {}) {
    const Response w = post(action, arguments);
    if (w.status == 500) return valueOf(w.body, "errorCode");
    EXPECT_THAT(w.body, HasSubstr("<u:" + action + "Response "));
    return between(w.body, ":1\">", "</u:");
  }

  void play() {
    ASSERT_EQ(
        call("SetAVTransportURI", {{"CurrentURI", "http://a/"}, {"CurrentURIMetaData", "&lt;title>T&lt;/title>"}}), "");
    ASSERT_EQ(call("Play"), "");
    player->takeCalls();
  }

  static int counter(const std::string &name) {
    return std::stoi(between(monitoring::GetMetrics().RenderText(), "\nrenda_" + name + "_total ", "\n"));
  }

  CapturedLog logged;
  config::Config cfg;
  std::string host = "10.0.0.5", agent = "phone";
  int port = 50000;
  std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
  std::unique_ptr<state::PlayerState> st = state::NewWithPlayerFactory({}, [this] { return player; });
};

TEST_F(Actions, RoutesAnswerOnlyTheirMethods) {
  const struct {
    const char *method, *path;
    unsigned status;
    const char *lastHeader, *body;
  } cases[] = {{"GET", "/", 200, "text/plain", "Renda DMR running\n"},
               {"GET", "/device.xml", 200, "application/xml; charset=utf-8", "\n    <UDN>uuid:device</UDN>\n"},
               {"HEAD", "/upnp/service/avtransport.xml", 200, "application/xml; charset=utf-8", ""},
               {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", "{method=\"HEAD\"} 1\n"},
               {"POST", "/", 405, "GET, HEAD", "method not allowed\n"},
               {"POST", "/index.html", 404, "text/plain; charset=utf-8", "404 page not found\n"},
               {"GET", "/upnp/control/avtransport", 405, "POST", "method not allowed\n"},
               {"UNSUBSCRIBE", "/upnp/event/avtransport", 501, "text/plain; charset=utf-8",
                "UPnP eventing is not implemented\n"},
               {"subscribe", "/upnp/event/connectionmanager", 405, "SUBSCRIBE, UNSUBSCRIBE", "method not allowed\n"}};
  for (const auto &[method, path, status, lastHeader, body] : cases) {
    const Response w = request({method, path});
    EXPECT_EQ(w.status, status) << method << path;
    EXPECT_EQ(w.headers.back().second, lastHeader) << method << path;
    EXPECT_THAT(w.body, HasSubstr(body));
  }
}

TEST_F(Actions, EnvelopesAreExact) {
  const std::string start = R"(<?xml version="1.0" encoding="utf-8"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
  <s:Body>
)";
  EXPECT_EQ(post("Stop").body,
            start + R"(    <u:StopResponse xmlns:u="urn:schemas-upnp-org:service:AVTransport:1"></u:StopResponse>
  </s:Body>
</s:Envelope>)");
  const Response fault = post("Play");
  EXPECT_EQ(fault.headers, (httpserver::Headers{{"Content-Type", "text/xml; charset=\"utf-8\""}}));
  EXPECT_EQ(fault.body, start + R"(    <s:Fault>
      <faultcode>s:Client</faultcode>
      <faultstring>UPnPError</faultstring>
      <detail>
        <UPnPError xmlns="urn:schemas-upnp-org:control-1-0">
          <errorCode>714</errorCode>
          <errorDescription>No content selected</errorDescription>
        </UPnPError>
      </detail>
    </s:Fault>
  </s:Body>
</s:Envelope>)");
  EXPECT_EQ(counter("upnp_errors"), 1);
}

TEST_F(Actions, EveryDescribedActionAnswersWithItsDescribedArgumentsInOrder) {
  const SoapArguments all = {
      {"CurrentURI", "http://u/"}, kSeek[0], kSeek[1], {"DesiredVolume", "1"}, {"DesiredMute", "0"},
      {"ConnectionID", " 0 "}};
  const auto each = [](std::string text, const std::string &name,
                       const std::function<void(const std::string &)> &visit) {
    for (size_t end; (end = text.find("</" + name + ">")) != std::string::npos; text.erase(0, end + 1))
      visit(between(text, "<" + name + ">", "</" + name + ">"));
  };
  int actions = 0;
  each(request({"GET", "/device.xml"}).body, "SCPDURL", [&](const std::string &path) {
    const std::string scpd = request({"GET", path}).body;
    each(scpd, "action", [&](const std::string &action) {
      std::string pattern = "()";
      each(action, "argument", [&](const std::string &argument) {
        const std::string name = valueOf(argument, "name");
        if (valueOf(argument, "direction") == "out") pattern += "<" + name + ">[^<]*</" + name + ">\n?";
        EXPECT_THAT(scpd,
                    HasSubstr("<name>" + valueOf(argument, "relatedStateVariable") + "</name>\n      <dataType>"));
      });
      play();
      EXPECT_THAT(call(valueOf(action, "name"), all), testing::MatchesRegex(pattern)) << action;
      ++actions;
    });
  });
  EXPECT_EQ(actions, 17);
}

TEST_F(Actions, AFreshRendererGivesTheAnswersThatControllersExpect) {
  std::string sink = "http-get:*:*:*,http-get:*:video/*:*";
  for (const char *type : {"video/mp4", "video/mpeg", "video/x-ms-wmv", "video/x-ms-avi", "video/mkv", "audio/mpeg",
                           "application/x-mpegurl", "application/vnd.apple.mpegurl"})
    sink += std::string(",http-get:*:") + type +
            ":DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000";
  const std::tuple<const char *, SoapArguments, std::string> cases[] = {
      {"GetProtocolInfo", {}, "<Source></Source><Sink>" + sink + "</Sink>"},
      {"GetCurrentConnectionIDs", {}, "<ConnectionIDs>0</ConnectionIDs>"},
      {"GetCurrentConnectionInfo",
       {{"ConnectionID", " 0 "}},
       "<RcsID>0</RcsID>\n<AVTransportID>0</AVTransportID>\n<ProtocolInfo>http-get:*:video/mp4:*</ProtocolInfo>\n"
       "<PeerConnectionManager></PeerConnectionManager>\n<PeerConnectionID>-1</PeerConnectionID>\n"
       "<Direction>Input</Direction>\n<Status>OK</Status>"},
      {"GetTransportInfo",
       {},
       "<CurrentTransportState>STOPPED</CurrentTransportState><CurrentTransportStatus>OK</CurrentTransportStatus>"
       "<CurrentSpeed>1</CurrentSpeed>"},
      {"GetMediaInfo",
       {},
       "<NrTracks>1</NrTracks>\n<MediaDuration>00:00:00</MediaDuration>\n<CurrentURI></CurrentURI>\n"
       "<CurrentURIMetaData></CurrentURIMetaData>\n<NextURI></NextURI>\n<NextURIMetaData></NextURIMetaData>\n"
       "<PlayMedium>NETWORK</PlayMedium>\n<RecordMedium>NOT_IMPLEMENTED</RecordMedium>\n"
       "<WriteStatus>NOT_IMPLEMENTED</WriteStatus>"},
      {"GetTransportSettings", {}, "<PlayMode>NORMAL</PlayMode><RecQualityMode>NOT_IMPLEMENTED</RecQualityMode>"},
      {"GetDeviceCapabilities",
       {},
       "<PlayMedia>NETWORK</PlayMedia><RecMedia>NOT_IMPLEMENTED</RecMedia><RecQualityModes>NOT_IMPLEMENTED"
       "</RecQualityModes>"},
      {"GetMute", {}, "<CurrentMute>0</CurrentMute>"},
      {"GetVolume", {}, "<CurrentVolume>50</CurrentVolume>"}};
  for (const auto &[action, arguments, answer] : cases) EXPECT_EQ(call(action, arguments), answer) << action;
}

TEST_F(Actions, ASessionDrivesThePlayerAndReportsItsState) {
  EXPECT_EQ(call("SetMute", {{"DesiredMute", "TRUE"}}), "");
  EXPECT_EQ(call("SetVolume", {{"DesiredVolume", "+150"}}), "");
  call("SetAVTransportURI",
       {{"CurrentURI", "http://u/?a&amp;'"}, {"CurrentURIMetaData", "<![CDATA[<i><dc:title>Film</dc:title></i>]]>"}});
  EXPECT_EQ(valueOf(call("GetPositionInfo"), "TrackDuration"), "00:00:00");
  EXPECT_EQ(player->takeCalls(), "");

  const struct {
    const char *action;
    SoapArguments arguments;
    const char *calls, *state;
  } steps[] = {{"Play", {}, "Play http://u/?a&' 100; SetTitle Film; SetMute 1", "PLAYING"},
               {"Pause", {}, "Pause", "PAUSED_PLAYBACK"},
               {"Seek", kSeek, "Seek 90000", "PAUSED_PLAYBACK"},
               {"SetVolume", {{"DesiredVolume", "-3"}}, "SetVolume 0", "PAUSED_PLAYBACK"},
               {"SetMute", {{"DesiredMute", "false"}}, "SetMute 0", "PAUSED_PLAYBACK"},
               {"Stop", {}, "Stop", "STOPPED"},
               {"Play", {}, "Play http://u/?a&' 0; SetTitle Film", "PLAYING"},
               {"SetAVTransportURI", {{"CurrentURI", "file:&lt;\"&amp;'>"}}, "StopPlayback", "STOPPED"}};
  for (const auto &[action, arguments, calls, transportState] : steps) {
    EXPECT_EQ(call(action, arguments), "") << action;
    EXPECT_EQ(player->takeCalls(), calls);
    EXPECT_EQ(valueOf(call("GetTransportInfo"), "CurrentTransportState"), transportState) << action;
  }
  EXPECT_EQ(counter("player_sessions"), 2);

  player->position = 59.9;
  EXPECT_EQ(
      call("GetPositionInfo"),
      "<Track>0</Track>\n<TrackDuration>01:02:05</TrackDuration>\n<TrackMetaData></TrackMetaData>\n"
      "<TrackURI>file:&lt;&#34;&amp;&#39;&gt;</TrackURI>\n<RelTime>00:00:59</RelTime>\n<AbsTime>00:00:59</AbsTime>\n"
      "<RelCount>0</RelCount>\n<AbsCount>0</AbsCount>");
  player->failing = {"GetDuration"};
  EXPECT_EQ(valueOf(call("GetMediaInfo"), "MediaDuration"), "00:00:00");
}

TEST_F(Actions, BadArgumentsAreRefusedBeforeTheSessionIsLookedAt) {
  play();
  host = "10.0.0.6";
  const std::tuple<const char *, SoapArguments, const char *> cases[] = {
      {"Next", {}, "401"},
      {"play", {}, "401"},
      {"SetAVTransportURI", {{"CurrentURI", " "}}, "402"},
      {"SetMute", {{"DesiredMute", "yes"}}, "402"},
      {"SetVolume", {{"DesiredVolume", "50.5"}}, "402"},
      {"Seek", {{"Unit", "TRACK_NR"}, {"Target", "1"}}, "710"},
      {"Seek", {{"Unit", "ABS_TIME"}, {"Target", "1:02"}}, "711"},
      {"GetCurrentConnectionInfo", {{"ConnectionID", "1"}}, "706"}};
  for (const auto &[action, arguments, fault] : cases) EXPECT_EQ(call(action, arguments), fault) << action;
  EXPECT_EQ(st->GetTransportState(), "PLAYING");
  EXPECT_EQ(counter("upnp_actions"), 2 + 5);
  EXPECT_EQ(counter("upnp_errors"), 0);
}

// libVLC guesses an access for an address without a scheme, and the guess can end the process; an access that it has
// for something else than media can end or flood it too.
TEST_F(Actions, TakesOnlyAnAbsoluteURIOfAKnownScheme) {
  play();
  const std::pair<const char *, bool> cases[] = {{"/films/x.mp4", false},
                                                 {"//127.0.0.1:9/a.mp4", false},
                                                 {"//u:pw@host/a.mp4", false},
                                                 {"films/x.mp4", false},
                                                 {"C:\\films\\x.mp4", false},
                                                 {":http://a/", false},
                                                 {"http//a/", false},
                                                 {"rist://127.0.0.1:9/a.mp4", false},
                                                 {"screen://", false},
                                                 {"vlc://quit", false},
                                                 {"unknown://a/", false},
                                                 {"HTTP://a/f.mp4", true},
                                                 {"https://a/f.mp4", true},
                                                 {"rtsp://a/f", true},
                                                 {"smb://nas/f.mkv", true},
                                                 {"file:///films/missing.mp4", true},
                                                 {"http:", true}};
  for (const auto &[uri, taken] : cases) {
    const std::string before = valueOf(call("GetMediaInfo"), "CurrentURI");
    EXPECT_EQ(call("SetAVTransportURI", {{"CurrentURI", uri}}), taken ? "" : "402") << uri;
    EXPECT_EQ(player->takeCalls(), taken ? "StopPlayback" : "") << uri;
    EXPECT_EQ(valueOf(call("GetMediaInfo"), "CurrentURI"), taken ? upnp::escaped(uri) : before) << uri;
  }
}

TEST_F(Actions, AnotherHostIsRefusedUntilTheOwnerStops) {
  cfg.AllowSessionPreempt = false;
  play();
  const std::string owner = std::exchange(host, "[fe80::1]");
  EXPECT_EQ(call("Pause"), "712");
  EXPECT_EQ(player->takeCalls(), "");
  EXPECT_EQ(counter("upnp_errors"), 1);
  host = owner;
  EXPECT_EQ(call("Stop"), "");
  host = "[fe80::1]";
  EXPECT_EQ(call("Pause"), "701");
}

TEST_F(Actions, AnyCommandOfAnotherHostPreempts) {
  play();
  host = "10.0.0.6";
  EXPECT_EQ(call("Seek", kSeek), "701");
  EXPECT_EQ(st->GetTransportState(), "STOPPED");
  EXPECT_EQ(call("Play"), "");
  EXPECT_EQ(player->takeCalls(), "Stop; Play http://a/ 50; SetTitle T");

  host = "10.0.0.7";
  player->failing = {"Stop"};
  EXPECT_EQ(call("Play"), "501");
  EXPECT_THAT(logged.text(), HasSubstr("[ERROR] stop preempted player: Stop broke"));
}

TEST_F(Actions, PlayerFailuresLeaveATrueState) {
  const SoapArguments all = {
      {"CurrentURI", "http://other/"}, kSeek[0], kSeek[1], {"DesiredVolume", "1"}, {"DesiredMute", "0"}};
  const struct {
    const char *action;
    std::set<std::string> failing;
    const char *fault, *state;
    bool keepsPlayer;
    int errors;
  } cases[] = {{"Play", {"Play"}, "501", "STOPPED", true, 1},
               {"Play", {"SetTitle"}, "", "PLAYING", true, 0},
               {"Play", {"SetMute"}, "501", "STOPPED", false, 1},
               {"Pause", {"Pause"}, "501", "PLAYING", true, 1},
               {"Seek", {"Seek"}, "501", "PLAYING", true, 1},
               {"Stop", {"Stop"}, "501", "PLAYING", false, 1},
               {"SetAVTransportURI", {"StopPlayback"}, "", "STOPPED", false, 0},
               {"SetAVTransportURI", {"StopPlayback", "Stop"}, "501", "PLAYING", false, 1},
               {"SetVolume", {"SetVolume"}, "501", "PLAYING", true, 0},
               {"SetMute", {"SetMute"}, "501", "PLAYING", true, 0}};
  st->SetMute(true);
  for (const auto &[action, failing, fault, transportState, keepsPlayer, errors] : cases) {
    SCOPED_TRACE(action + testing::PrintToString(failing));
    player->failing = {};
    play();
    player->failing = failing;
    const int errorsBefore = counter("player_errors");
    EXPECT_EQ(call(action, all), fault);
    EXPECT_EQ(st->GetTransportState(), transportState);
    EXPECT_EQ(st->GetActivePlayer() != nullptr, keepsPlayer);
    EXPECT_EQ(counter("player_errors") - errorsBefore, errors);
    EXPECT_TRUE(st->GetMute() && st->GetVolume() == 50);
  }
}

TEST_F(Actions, AScaledVolumeReachesPlayerAndSystemButIsNotShownToItsController) {
  std::vector<int> system;
  upnp::systemVolumeSink = [&](int volume) {
    system.push_back(volume);
    return Error("no mixer");
  };
  play();
  agent = kScaledAgent;
  call("SetVolume", {{"DesiredVolume", "51"}});
  cfg.LinkSystemOutputVolume = true;
  EXPECT_EQ(call("SetVolume", {{"DesiredVolume", "52"}}), "");
  EXPECT_EQ(player->takeCalls(), "SetVolume 53; SetVolume 55");
  EXPECT_THAT(system, testing::ElementsAre(55));
  EXPECT_THAT(logged.text(), HasSubstr("[WARN] set system volume: no mixer"));
  EXPECT_EQ(call("GetVolume"), "<CurrentVolume>52</CurrentVolume>");
  agent = "aweme/1.0 CFNetwork/1.2";
  EXPECT_EQ(call("GetVolume"), "<CurrentVolume>55</CurrentVolume>");
  agent = kScaledAgent;
  host = "10.0.0.6";
  EXPECT_EQ(call("GetVolume"), "<CurrentVolume>55</CurrentVolume>");
}

TEST_F(Actions, TheDebugLogShowsNeitherSecretsNorControlCharacters) {
  log::SetLevel(log::Level::Debug);
  agent = "\x1B]0;title\a";
  call("SetAVTransportURI", {{"CurrentURI", "http://me:hidden@nas/film?a=1&amp;proof=hidden"}});
  call("GetPositionInfo");
  call("Seek", {kSeek[0], {"Target", "1\nforged \xC2\x9B"}});
  const std::string text = logged.text();
  EXPECT_THAT(text, HasSubstr("<TrackURI>http://***@nas/film?***</TrackURI>"));
  EXPECT_THAT(text,
              HasSubstr("get request header: map[Authorization:[***] User-Agent:[\\x1b]0;title\\a] cookie:[***]"));
  EXPECT_THAT(text, HasSubstr("target=1\\nforged \\xc2\\x9b"));
  EXPECT_THAT(text, Not(HasSubstr("hidden")));
}

} // namespace
} // namespace Renda
