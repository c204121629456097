#include "renderer/program.h"
#include "support/samba.h"
#include "support/sanitizers.h"

#include "base/strings.h"
#include "netutil/address.h"
#include "netutil/socket.h"
#include "window/stopping.h"

#include <algorithm>
#include <csignal>
#include <gmock/gmock.h>

namespace Testing {
namespace {

#ifdef __SANITIZE_THREAD__
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

class Program : public testing::Test {
protected:
  Program() { enterPrivateNetwork(); }

  static void play(const RendererProgram &renderer, const std::string &url) {
    ASSERT_THAT(renderer.call("SetAVTransportURI", {{"CurrentURI", url}}), HasSubstr("SetAVTransportURIResponse"));
    ASSERT_THAT(renderer.call("Play"), HasSubstr("PlayResponse"));
    ASSERT_TRUE(advances(renderer)) << renderer.process.errors();
  }

  static bool advances(const RendererProgram &renderer) {
    const int start = renderer.position();
    return waitUntil([&] { return renderer.position() > start; });
  }

  /// True once the position has been the same for two seconds.
  static bool standsStill(const RendererProgram &renderer) {
    return waitUntil(
        [&] {
          const int start = renderer.position();
          return !waitUntil([&] { return renderer.position() != start; }, std::chrono::seconds(2));
        },
        std::chrono::seconds(20));
  }

  /// Once a renderer that starts again in place listens anew.
  static bool startedAgain(const RendererProgram &renderer) {
    const std::string output = renderer.process.output();
    return output.find("HTTP listening") != output.rfind("HTTP listening");
  }

  /// Draining HTTP takes at most 3 s and stopping the player 2 s; nothing else may hold the end up.
  static void terminate(RendererProgram &renderer) {
    renderer.process.signal(SIGTERM);
    EXPECT_EQ(renderer.process.wait(std::chrono::seconds(5)), 0) << renderer.process.errors();
    EXPECT_THAT(renderer.process.output(), HasSubstr("[INFO] bye"));
  }
};

TEST_F(Program, IsFoundByGUPnPPlaysInItsWindowAndSaysGoodbye) {
  const Screen screen;
  const ServedFilm film;
  RendererProgram renderer({screen.variable()});
  const std::string found =
      outputOf(python(readFile(sourcePath("tests/renderer/control_point.py")), {"lan0", film.url()}));
  EXPECT_EQ(found, "Renda Tessly Tessly-DMR http://192.0.2.1:8200/\n" +
                       readFile(renderer.home / ".local/renda/dmr_uuid.txt") +
                       "urn:upnp-org:serviceId:AVTransport 10 28\n"
                       "urn:upnp-org:serviceId:ConnectionManager 3 10\n"
                       "urn:upnp-org:serviceId:RenderingControl 4 4\n");

  ASSERT_TRUE(advances(renderer));
  EXPECT_TRUE(waitUntil([&] { return testing::Value(screen.colourAt(400, 595), MatchesRegex("f.0.0.")); }));
  EXPECT_THAT(screen.colourAt(400, 603), MatchesRegex("f.f.f."));
  EXPECT_NE(screen.operate("search --name ^Red.&.long$"), "");
  EXPECT_EQ(valueOf(renderer.call("GetMediaInfo"), "MediaDuration"), "00:05:00");

  renderer.call("Seek", {{"Unit", "REL_TIME"}, {"Target", "0:03:00"}});
  EXPECT_TRUE(waitUntil([&] { return renderer.position() > 180; }));
  renderer.call("Pause");
  EXPECT_TRUE(standsStill(renderer));
  renderer.call("Play");
  EXPECT_GE(renderer.position(), 180);
  EXPECT_TRUE(advances(renderer));

  const auto group = Renda::netutil::joinGroup(Renda::netutil::ssdpGroup());
  Renda::netutil::setOption(group.value.get(), SOL_SOCKET, SO_RCVTIMEO, timeval{.tv_sec = kPatience.count()});
  terminate(renderer);
  EXPECT_THAT(receiveUntil(group.value.get(), "NT: upnp:rootdevice\r\nNTS: ssdp:byebye"), HasSubstr("ssdp:byebye"));
}

TEST_F(Program, ObeysTheControlsOfItsWindow) {
  const Screen screen;
  const ServedFilm film;
  RendererProgram renderer({screen.variable()});
  play(renderer, film.url());

  screen.operate("mousemove 47 622 click 1");
  EXPECT_TRUE(standsStill(renderer));
  screen.operate("click 1");
  EXPECT_TRUE(advances(renderer));

  // The drag outlasts several updates of the slider, and only its end counts.
  screen.operate("mousemove 300 622 mousedown 1 mousemove 500 622");
  EXPECT_TRUE(advances(renderer) && advances(renderer));
  EXPECT_LT(renderer.position(), 200);
  screen.operate("mouseup 1");
  EXPECT_TRUE(waitUntil([&] { return renderer.position() > 210; }));
  EXPECT_LT(renderer.position(), 260);

  screen.operate("mousemove 120 622 click 1");
  EXPECT_TRUE(waitUntil([&] { return renderer.position() == 0 && screen.colourAt(400, 300) == "000000"; }));
  terminate(renderer);
}

TEST_F(Program, GoesFullScreenAndOutlivesItsWindow) {
  const Screen screen;
  const ServedFilm film;
  Process manager({"openbox", "--sm-disable", "--startup", "echo managing"}, {{screen.variable()}});
  ASSERT_TRUE(manager.waitForText("managing"));
  RendererProgram renderer({screen.variable()});
  play(renderer, film.url());

  const std::string window = "search --onlyvisible --name ^LMR.Renderer$ ";
  const auto atTop = [&] {
    return screen.operate(window + "getwindowgeometry --shell").find("Y=0\n") != std::string::npos;
  };
  screen.operate(window + "windowsize --sync 600 400 windowmove --sync 100 100");
  screen.operate(window + "mousemove --window %1 564 378 click 1");
  EXPECT_TRUE(waitUntil(atTop));
  EXPECT_TRUE(waitUntil([&] { return testing::Value(screen.colourAt(790, 590), MatchesRegex("f.0.0.")); }));
  screen.operate("mousemove 764 622 click 1");
  EXPECT_TRUE(waitUntil([&] { return !atTop(); }));

  // Now and then the window manager lets the first alt+F4 after full screen pass, though the window has the focus.
  EXPECT_TRUE(waitUntil([&] {
    screen.operate("key alt+F4");
    return waitUntil([&] { return screen.operate(window).empty(); }, std::chrono::seconds(1));
  }));
  EXPECT_TRUE(advances(renderer));
  play(renderer, film.url() + "?again");
  terminate(renderer);
}

TEST_F(Program, SetsVolumeAndMuteOfItsStreamAndOfTheSystem) {
  const SoundServer sound;
  const auto shows = [&](const char *list, const char *text) {
    return waitUntil([&] { return sound.listed(list).find(text) != std::string::npos; });
  };
  ASSERT_TRUE(shows("sinks", "Mute: no")) << sound.errors();
  const ServedFilm film;
  RendererProgram renderer({sound.variable(), "DMR_LINK_SYSTEM_VOLUME=1"});
  play(renderer, film.url());
  EXPECT_TRUE(shows("sink-inputs", " 50% "));

  renderer.call("SetVolume", {{"DesiredVolume", "30"}});
  renderer.call("SetMute", {{"DesiredMute", "1"}});
  for (const char *list : {"sink-inputs", "sinks"})
    EXPECT_TRUE(shows(list, " 30% ") && shows(list, "Mute: yes")) << list;
  terminate(renderer);
}

TEST_F(Program, ASecondControllerTakesOverOrIsRefusedWithoutADisplay) {
  const ServedFilm film;
  for (const bool preempt : {true, false}) {
    RendererProgram renderer({preempt ? "DMR_ALLOW_PREEMPT=" : "DMR_ALLOW_PREEMPT=false"});
    EXPECT_THAT(renderer.process.errors(), HasSubstr("[LIBVLC] no display"));
    play(renderer, film.url());
    EXPECT_EQ(valueOf(renderer.call("Pause", {}, "[::1]"), "errorCode"), preempt ? "701" : "712");
    EXPECT_EQ(valueOf(renderer.call("GetTransportInfo"), "CurrentTransportState"), preempt ? "STOPPED" : "PLAYING");
    terminate(renderer);
  }
}

// Each playback decodes and draws on threads of its own, and what they allocate must go back once it ends, however it
// ends. Left to itself, the allocator kept it in many arenas: where libVLC drew with OpenGL, the renderer had grown by
// 270 to 300 MiB after 30 plays, and by 480 MiB after 80. It now stays within a few tens of MiB, by how much the last
// threads of each playback, which end a little after the stop, leave behind. The benchmark of the renderer counts 600
// cycles.
class ProgramOverManyPlays : public Program, public testing::WithParamInterface<Ending> {};

TEST_P(ProgramOverManyPlays, StaysTheSameSize) {
  const Screen screen;
  const SoundServer sound;
  const ServedFilm film(kLargeFilm);
  RendererProgram renderer({screen.variable(), sound.variable()});
  PlayCycles plays(renderer, film.url());
  const int cycles = kSanitized ? 3 : 30;
  std::vector<size_t> resident;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    // The first and the last playback are stopped, so that there is a size to take.
    const Ending ending = cycle == 1 || cycle == cycles ? Ending::StopAfterASecond : GetParam();
    ASSERT_EQ(plays.play(ending), "") << "play " << cycle << "\n" << renderer.process.errors();
    if (ending != Ending::NextURI) resident.push_back(plays.residentKiB());
  }
  const size_t largest = *std::max_element(resident.begin(), resident.end());
  RecordProperty("VmRSS_KiB_after_first", resident.front());
  RecordProperty("VmRSS_KiB_largest", largest);
  EXPECT_TRUE(kSanitized || largest < resident.front() + 100 * 1024) << testing::PrintToString(resident);
  terminate(renderer);
}

std::string nameOf(const testing::TestParamInfo<Ending> &info) {
  constexpr const char *kNames[] = {"StopAfterASecond", "StopOnceItDraws", "NextURI"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EachEnding, ProgramOverManyPlays,
                         testing::Values(Ending::StopAfterASecond, Ending::StopOnceItDraws, Ending::NextURI), nameOf);

TEST_F(Program, AnswersHostileRequestsWithFaultsAndCarriesOn) {
  RendererProgram renderer({"ASAN_OPTIONS=detect_leaks=1"});
  const std::string uri = "<CurrentURI>http://a/</CurrentURI>";
  std::string nested, laughs = "<!DOCTYPE a [<!ENTITY e0 'ha'>";
  for (int level = 0; level < 100'000; ++level) nested += "<a>";
  for (int level = 0; level < 40; ++level) {
    const std::string previous = "&e" + std::to_string(level) + ";";
    laughs += "<!ENTITY e" + std::to_string(level + 1) + " '" + previous + previous + "'>";
  }
  const std::string largest = uri + std::string((1 << 20) - uri.size(), ' ');
  const std::pair<std::string, const char *> cases[] = {{randomBytes(5000), "402"},
                                                        {nested + uri, "402"},
                                                        {laughs + "]><CurrentURI>&e40;</CurrentURI>", "402"},
                                                        {largest + " ", "402"},
                                                        {largest, ""}};
  const Util::UniqueFd connection = connectTo(RendererProgram::kPort);
  for (const auto &[body, fault] : cases) {
    sendAll(connection.get(), soapRequest("SetAVTransportURI", body));
    EXPECT_EQ(valueOf(receiveUntil(connection.get(), "</s:Envelope>"), "errorCode"), fault) << body.substr(0, 20);
  }
  EXPECT_EQ(valueOf(renderer.call("GetMediaInfo"), "CurrentURI"), "http://a/");
  terminate(renderer);
}

// Handed to libVLC, an address without a scheme went to an access that ended the renderer a moment after Play.
TEST_F(Program, LivesThroughOddURIsEachPlayedAndStopped) {
  RendererProgram renderer;
  const std::pair<std::string, const char *> cases[] = {{"/films/x.mp4", "402"},
                                                        {"//127.0.0.1:9/a.mp4", "402"},
                                                        {"//10.77.0.9/x", "402"},
                                                        {"//u:pw@host/a.mp4", "402"},
                                                        {"127.0.0.1:9/a.mp4", "402"},
                                                        {"rist://127.0.0.1:9/a.mp4", "402"},
                                                        {"unknown://127.0.0.1:9/a.mp4", "402"},
                                                        {"file:///films/missing.mp4", ""},
                                                        {"http://127.0.0.1:9/" + std::string(8 << 10, 'a'), ""},
                                                        {"http://127.0.0.1:9/a\tb&#xD;\nc\x7F\xC2\x9B", ""},
                                                        {"http://127.0.0.1:9/a&#1;", "402"}};
  for (const auto &[uri, fault] : cases) {
    EXPECT_EQ(valueOf(renderer.call("SetAVTransportURI", {{"CurrentURI", uri}}), "errorCode"), fault) << uri;
    renderer.call("Play");
    EXPECT_THAT(renderer.call("Stop"), HasSubstr("StopResponse")) << uri;
    EXPECT_EQ(valueOf(renderer.call("GetTransportInfo"), "CurrentTransportState"), "STOPPED") << uri;
  }
  terminate(renderer);
}

// A libVLC stop joins the input thread, and some accesses wait on the network without end and cannot be interrupted.
// Stopped on the thread that serves every command and the end of the run, such a player froze the renderer for good
// at the next command that needed libVLC, SIGTERM included; others held every command for 5 to 12 s.
TEST_F(Program, AnswersEveryCommandInTimeWhateverAnAccessWaitsFor) {
  const Screen screen;
  const ServedFilm film;
  const Drip silent("", ""), banner("SSH-2.0-OpenSSH_9.2p1\r\n", ""), chatty("", "Please wait\r\n"),
      endless("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 1000000000\r\n\r\n", "x"), silentRTSP("", "");
  const auto at = [](const Drip &server, const char *scheme) {
    return std::pair(std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/film.mp4", &server);
  };
  // Each Stop comes once libVLC is past connecting, which it can break off.
  std::vector<std::pair<std::string, const Drip *>> uris = {at(silent, "sftp"),
                                                            at(banner, "sftp"),
                                                            at(chatty, "sftp"),
                                                            at(endless, "rtsp"),
                                                            at(chatty, "rtsp"),
                                                            at(silentRTSP, "rtsp"),
                                                            {"rtsp://192.0.2.77/film", nullptr}};
  // A stop cancels the thread on which libVLC resolves a name, which ThreadSanitizer takes for a fault of its own.
  if (!kThreadSanitized)
    uris.insert(uris.end(),
                {{"smb://no-such-nas/share/film.mp4", nullptr}, {"http://no-such-host.invalid/f", nullptr}});
  RendererProgram renderer({screen.variable()});
  std::chrono::duration<double> slowest{};
  for (const auto &[uri, server] : uris) {
    const size_t connections = server ? server->connections() : 0;
    const auto answered = [&](const std::string &action, const SoapArguments &arguments = {}) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_THAT(renderer.ask(action, arguments), HasSubstr(action + "Response")) << uri;
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      EXPECT_LT(took.count(), 2) << action << " " << uri;
      slowest = std::max(slowest, took);
    };
    answered("SetAVTransportURI", {{"CurrentURI", uri}});
    answered("Play");
    EXPECT_TRUE(!server || waitUntil([&] { return server->connections() > connections; })) << uri;
    answered("Stop");
    answered("SetAVTransportURI", {{"CurrentURI", film.url()}});
    answered("Play");
    for (int time = 0; time < 3; ++time) answered("GetPositionInfo");
    ASSERT_TRUE(renderer.process.running()) << uri << "\n" << renderer.process.errors();
    EXPECT_TRUE(advances(renderer)) << uri;
    EXPECT_TRUE(waitUntil([&] { return testing::Value(screen.colourAt(400, 300), MatchesRegex("f.0.0.")); })) << uri;
  }
  RecordProperty("slowest_answer_ms", static_cast<int>(slowest.count() * 1000));

  // A controller that gives up on its request leaves nothing behind.
  const pid_t pid = renderer.process.pid();
  const size_t threads = threadCount(pid), descriptors = descriptorCount(pid);
  for (int request = 0; request < 50; ++request)
    sendAll(connectTo(RendererProgram::kPort).get(), soapRequest("GetPositionInfo", soapBody("GetPositionInfo", {})));
  EXPECT_TRUE(waitUntil([&] { return threadCount(pid) <= threads + 2 && descriptorCount(pid) <= descriptors + 2; }))
      << threadCount(pid) << " threads, " << descriptorCount(pid) << " descriptors";
  EXPECT_TRUE(advances(renderer));
  terminate(renderer);
}

// libsmbclient has one context for the whole process, which takes one thread at a time. An smb input that a Stop gave
// up on stays inside it, and another beside it ended the renderer with SIGSEGV or SIGABRT within five rounds.
TEST_F(Program, LetsOneSMBInputAtATimeIntoLibsmbclient) {
  // A NAS that is switched off: what goes to it leaves and nothing comes back.
  outputOf({"ip", "neigh", "add", "192.0.2.99", "lladdr", "02:00:00:00:00:99", "dev", "lan0", "nud", "permanent"});
  const Drip asleep("", "", std::chrono::seconds(2), 445);
  const ServedFilm film;
  std::vector<std::vector<std::string>> cases = {
      {"smb://192.0.2.99/share/film.mp4"},
      {"smb://127.0.0.1/share/film.mp4", "smb://127.0.0.1/other/film.mp4", "SMB://127.0.0.1/share/film.mp4?2"}};
  // A stop cancels the thread on which libVLC resolves a name, which ThreadSanitizer takes for a fault of its own.
  if (!kThreadSanitized) cases.push_back({"smb://no-such-nas/share/film.mp4"});
  for (const std::vector<std::string> &uris : cases) {
    RendererProgram renderer;
    for (int round = 0; round < 8; ++round) {
      const std::string &uri = uris[round % uris.size()];
      ASSERT_THAT(renderer.call("SetAVTransportURI", {{"CurrentURI", uri}}), HasSubstr("SetAVTransportURIResponse"));
      EXPECT_THAT(renderer.call("Play"), HasSubstr("PlayResponse")) << uri << " " << round;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_THAT(renderer.call("Stop"), HasSubstr("StopResponse")) << uri << " " << round;
      ASSERT_TRUE(renderer.process.running()) << uri << " round " << round << "\n" << renderer.process.errors();
    }
    play(renderer, film.url());
    terminate(renderer);
  }
  EXPECT_EQ(asleep.mostAtOnce(), 1u);
}

// A NAS that goes to sleep under a film: libsmbclient waits on its answer, and libVLC gives the player back only once
// that wait ends. A player that drew was waited for 5 s, which held every command, and libVLC, which lets no two
// players draw in one view, showed the next film in a full-screen window of its own, without the controls.
TEST_F(Program, DrawsTheNextFilmInItsOwnWindowAndAnswersWhileAPlayerThatDrewIsKept) {
  const Screen screen;
  const TempDir share;
  // Its sound takes 1.5 MB a second, so that libVLC reads from the share all the time it plays.
  ffmpeg("-f lavfi -i color=blue:size=64x48:rate=5 -f lavfi -i sine=sample_rate=48000 -t 60 -c:v libx264 -preset "
         "ultrafast -g 5 -pix_fmt yuv420p -ac 8 -c:a pcm_s32le",
         {share / "film.mov"});
  const SmbServer nas(share.path(), "sesame");
  const ServedFilm film;
  RendererProgram renderer({screen.variable()});
  std::chrono::duration<double> slowest{};
  const auto answered = [&](const std::string &action, const SoapArguments &arguments = {}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(renderer.ask(action, arguments), HasSubstr(action + "Response"));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), 2) << action;
    slowest = std::max(slowest, took);
  };
  answered("SetAVTransportURI", {{"CurrentURI", "smb://bob:sesame@127.0.0.1/media/film.mov"}});
  answered("Play");
  ASSERT_TRUE(advances(renderer)) << renderer.process.errors();
  ASSERT_TRUE(waitUntil([&] { return testing::Value(screen.colourAt(400, 300), MatchesRegex("0.0.f.")); }));

  nas.signal(SIGSTOP);
  // What libVLC read ahead runs out, and it waits on the share.
  EXPECT_TRUE(standsStill(renderer));
  answered("Stop");
  answered("SetAVTransportURI", {{"CurrentURI", film.url()}});
  answered("Play");
  for (int time = 0; time < 3; ++time) answered("GetPositionInfo");
  EXPECT_TRUE(advances(renderer));
  EXPECT_TRUE(waitUntil([&] { return testing::Value(screen.colourAt(400, 300), MatchesRegex("f.0.0.")); }));
  EXPECT_EQ(screen.operate("search --name ^VLC.media.player$"), "");
  EXPECT_THAT(renderer.process.errors(), HasSubstr("(1 kept)"));
  RecordProperty("slowest_answer_ms", static_cast<int>(slowest.count() * 1000));
  terminate(renderer);

  // SIGTERM while the player that the NAS holds is the one that draws.
  nas.signal(SIGCONT);
  RendererProgram again({screen.variable()});
  again.call("SetAVTransportURI", {{"CurrentURI", "smb://bob:sesame@127.0.0.1/media/film.mov"}});
  again.call("Play");
  ASSERT_TRUE(advances(again)) << again.process.errors();
  ASSERT_TRUE(drawsWithOpenGL(again.process.pid()));
  nas.signal(SIGSTOP);
  EXPECT_TRUE(standsStill(again));
  const auto signalled = std::chrono::steady_clock::now();
  terminate(again);
  RecordProperty(
      "sigterm_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count()));
}

// On a busy machine a player stopped while its picture opens may take longer than a stop is waited for, and hold the
// view that the next one needs: libVLC then drew the next films in a full-screen window of its own, 12 times in 96.
TEST_F(Program, DrawsInItsOwnWindowAfterQuickSkipsOnABusyMachine) {
  const Screen screen;
  const ServedFilm film;
  RendererProgram renderer({screen.variable()});
  // The renderer shares one processor with threads that never rest.
  const int processor = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  std::vector<std::jthread> busy;
  for (int thread = 0; thread < 6; ++thread)
    busy.emplace_back([&](std::stop_token stop) {
      sched_setaffinity(0, sizeof one, &one);
      while (!stop.stop_requested()) continue;
    });
  outputOf({"taskset", "-a", "-p", "-c", std::to_string(processor), std::to_string(renderer.process.pid())});
  const std::string stray = "search --name ^VLC.media.player$";
  for (int skip = 1; skip <= 24; ++skip) {
    try {
      renderer.call("SetAVTransportURI", {{"CurrentURI", film.url() + "?" + std::to_string(skip)}});
      renderer.call("Play");
    } catch (const std::runtime_error &failure) {
      FAIL() << skip << ": " << failure.what() << renderer.process.errors();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * (skip % 8)));
    EXPECT_EQ(screen.operate(stray), "") << skip;
  }
  EXPECT_TRUE(advances(renderer));
  EXPECT_TRUE(waitUntil([&] { return testing::Value(screen.colourAt(400, 300), MatchesRegex("f.0.0.")); }));
  EXPECT_EQ(screen.operate(stray), "");
  terminate(renderer);
}

// Each player that libVLC does not give back keeps a thread or two and a socket, so there is a bound to them. Once
// eight were kept, nothing more played, from any controller, until someone started the renderer again; it now starts
// itself again in place, as the same device on the same port, and says so.
TEST_F(Program, StartsAgainInPlaceOnceLibVLCKeepsEightPlayers) {
  // A NAS that is switched off: what goes to it leaves and nothing comes back.
  outputOf({"ip", "neigh", "add", "192.0.2.99", "lladdr", "02:00:00:00:00:99", "dev", "lan0", "nud", "permanent"});
  const ServedFilm film;
  const Drip silent("", ""), endless("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 1000000000\r\n\r\n", "x");
  RendererProgram renderer;
  const std::string identity = readFile(renderer.home / ".local/renda/dmr_uuid.txt");
  const pid_t pid = renderer.process.pid();
  const auto at = [](const Drip &server, const char *scheme, int play) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/film.mp4?" + std::to_string(play);
  };
  // While it starts again, a request may find no one listening.
  const auto call = [&](const std::string &action, const SoapArguments &arguments = {}) {
    std::string answer;
    EXPECT_TRUE(waitUntil([&] {
      try {
        answer = renderer.call(action, arguments);
        return true;
      } catch (const std::runtime_error &) {
        return false;
      }
    })) << action;
    return answer;
  };
  renderer.call("SetAVTransportURI", {{"CurrentURI", film.url()}});
  const size_t idle = threadCount(pid);
  const auto group = Renda::netutil::joinGroup(Renda::netutil::ssdpGroup());
  Renda::netutil::setOption(group.value.get(), SOL_SOCKET, SO_RCVTIMEO, timeval{.tv_sec = kPatience.count()});
  // A kept player holds its input thread and the one that stops it; the threads of a playback that libVLC ends, and
  // those of connections, come and go beside them.
  constexpr size_t kThreadsOfAKeptPlayer = 2, kThreadsEnding = 6;
  // Sampled all along, so that a pile-up that drains later counts too.
  std::atomic<size_t> most = 0;
  std::optional<std::jthread> sampler(std::in_place, [&](std::stop_token stop) {
    while (!stop.stop_requested() && renderer.process.running()) {
      most = std::max<size_t>(most, threadCount(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Past the eighth, the new process takes them.
  constexpr int kPlays = 12;
  for (int play = 1; play <= kPlays; ++play) {
    const std::string uri = play == 1 ? "smb://192.0.2.99/share/film.mp4"
                                      : at(play % 2 ? silent : endless, play % 2 ? "sftp" : "rtsp", play);
    call("SetAVTransportURI", {{"CurrentURI", uri}});
    EXPECT_EQ(valueOf(call("Play"), "errorCode"), "") << play;
    EXPECT_THAT(call("Stop"), HasSubstr("StopResponse"));
    if (play <= static_cast<int>(Renda::kMostPlayersKept)) {
      ASSERT_TRUE(renderer.process.waitForText("(" + std::to_string(play) + " kept)")) << play;
    }
    // What a controller sends while the renderer ends may be lost; it finds the renderer again by its announcement.
    if (play == static_cast<int>(Renda::kMostPlayersKept)) {
      ASSERT_TRUE(waitUntil([&] { return startedAgain(renderer); }));
    }
  }
  sampler.reset();
  const size_t afterwards = threadCount(pid);
  RecordProperty("threads_idle", idle);
  RecordProperty("threads_most", most.load());
  RecordProperty("threads_after_starting_again", afterwards);
  EXPECT_LE(most, idle + Renda::kMostPlayersKept * kThreadsOfAKeptPlayer + kThreadsEnding);
  EXPECT_LE(afterwards, idle + (kPlays - Renda::kMostPlayersKept) * kThreadsOfAKeptPlayer + kThreadsEnding);
  const std::string errors = renderer.process.errors();
  EXPECT_THAT(errors, Not(HasSubstr("(9 kept)")));
  EXPECT_THAT(errors, HasSubstr("(" + std::to_string(kPlays - Renda::kMostPlayersKept) + " kept)"));
  ASSERT_THAT(
      renderer.process.output(),
      HasSubstr("players that libVLC does not give back: 8, and nothing more plays: the renderer starts again"));
  EXPECT_EQ(pid, renderer.process.pid());
  EXPECT_EQ(readFile(renderer.home / ".local/renda/dmr_uuid.txt"), identity);
  // It leaves the network and comes back as the same device.
  std::string udn = identity.substr(0, identity.find_first_of("\r\n"));
  if (!udn.starts_with("uuid:")) udn = "uuid:" + udn;
  EXPECT_THAT(receiveUntil(group.value.get(), "NTS: ssdp:byebye\r\nUSN: " + udn), HasSubstr("byebye"));
  const std::string alive = receiveUntil(group.value.get(), "NTS: ssdp:alive");
  EXPECT_THAT(alive.substr(alive.rfind("NOTIFY")), HasSubstr("USN: " + udn));

  // Another controller.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(call("SetAVTransportURI", {{"CurrentURI", film.url()}}), HasSubstr("SetAVTransportURIResponse"));
  EXPECT_THAT(renderer.call("Play", {}, "[::1]"), HasSubstr("PlayResponse"));
  EXPECT_TRUE(advances(renderer));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  terminate(renderer);
}

// A player kept in an RTSP answer that never ends spins on a processor as long as it is kept, a core each. While a film
// plays the user has it on the screen; with nothing on it, the renderer starts again after half a minute.
TEST_F(Program, StartsAgainOnceKeptPlayersHaveCostAProcessorWhileNothingPlayed) {
  const ServedFilm film;
  const Drip endless("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 1000000000\r\n\r\n", "x");
  RendererProgram renderer;
  const pid_t pid = renderer.process.pid();
  renderer.call("SetAVTransportURI", {{"CurrentURI", "rtsp://127.0.0.1:" + std::to_string(endless.port()) + "/f"}});
  renderer.call("Play");
  renderer.call("Stop");
  ASSERT_TRUE(renderer.process.waitForText("(1 kept)"));
  play(renderer, film.url());
  std::this_thread::sleep_for(std::chrono::seconds(35));
  EXPECT_TRUE(advances(renderer));
  const std::string restart = "nothing has played for 30 s: the renderer starts again";
  EXPECT_THAT(renderer.process.output(), Not(HasSubstr(restart)));

  renderer.call("Stop");
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(renderer.process.waitForText(restart));
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(29));
  EXPECT_THAT(renderer.process.output(), HasSubstr("players that libVLC does not give back: 1, and nothing"));
  ASSERT_TRUE(waitUntil([&] { return startedAgain(renderer); }));
  const double before = processorSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_LT(processorSeconds(pid) - before, 0.5);
  play(renderer, film.url());
  terminate(renderer);
}

TEST_F(Program, KeepsTheSecretsOfAURLOutOfLibVLCsMessages) {
  RendererProgram renderer;
  // A line break stands escaped, and one in a query is hidden with the rest of it.
  renderer.call("SetAVTransportURI", {{"CurrentURI", "http://me:secret@127.0.0.1:9/fi&#10;lm?sig=secret&#10;forged"}});
  renderer.call("Play");
  ASSERT_TRUE(renderer.process.waitForText("unable to open the MRL"));
  const std::string errors = renderer.process.errors();
  EXPECT_THAT(errors, HasSubstr("[LIBVLC] main input error: VLC is unable to open the MRL "
                                "'http://***@127.0.0.1:9/fi\\nlm?*** Check the log for details.\n"));
  EXPECT_THAT(errors, Not(HasSubstr("secret")));
  EXPECT_THAT(errors, Not(HasSubstr("forged")));
  terminate(renderer);
}

// The film needs the password "Pw1 Pw2"; other forms put something else between the two. With --debug the film is
// served, and libVLC plays the forms marked so with that password; without, nothing listens there and libVLC quotes
// each URL in its error.
TEST_F(Program, KeepsThePasswordOfAnEscapedURLOutOfItsDebugLog) {
  const char *lastRound[] = {"http:&#x2F;&#x2F;me:hunter2@127.0.0.1:9/film",
                             "http&#58;&#47;&#47;me&#58;hunter2&#64;127.0.0.1:9/film",
                             "http://me:hunter2&#x40;127.0.0.1:9/film",
                             "http://127.0.0.1:9/film&#63;sig=hunter2",
                             "http%3A%2F%2Fme%3Ahunter2%40127.0.0.1:9/film",
                             "http:%2f%2fme:hunter2%40127.0.0.1:9/film",
                             "http%253A%252F%252Fme%253Ahunter2%2540127.0.0.1:9/film",
                             "&lt;res&gt;http:&amp;#x2F;&amp;#x2F;me:hunter2@127.0.0.1:9/film&lt;/res&gt;"};
  // Each is XML as a controller writes it, HOST standing for the film's host and port.
  const std::pair<const char *, bool> forms[] = {
      {"http:/<!-- -->/me:Pw1 Pw2@HOST/film.mov", true},
      {"http:<![CDATA[//me:Pw1 Pw2@HOST/film.mov]]>", true},
      {"http:/<?x y?>/me:Pw1 Pw2@HOST/film.mov", true},
      {"http&#0000000058;//me:Pw1 Pw2@HOST/film.mov", true},
      {"http://me:Pw1 Pw2@HOST/film.mov", true},
      {"http://me:Pw1&lt;Pw2@HOST/film.mov", false},
      {"http://me:Pw1&gt;Pw2@HOST/film.mov", false},
      {"http://me:Pw1&quot;Pw2@HOST/film.mov", false},
      {"http://me:Pw1\tPw2@HOST/film.mov", false},
      {"http:/me:Pw1Pw2@HOST/film.mov", false},
      {"http://me:Pw1@Pw2@HOST/film.mov", false},
      {"http://me:Pw1%40Pw2@HOST/film.mov", false},
      {"http://me:Pw1'Pw2@HOST/film.mov", false},
      {"http://me:Pw1&#10;Pw2@HOST/film.mov", false},
      {"http://me:&lt;Pw1/&gt;Pw2@HOST/film.mov", false},
      {"http:/<!---->/me<!---->:Pw1<x/> Pw2&#64;HOST/film.mov", true},
      {"http&#x0000000000000000000000000000003A;//me:Pw1&#00000000000000000000000000000000000064;Pw2@HOST/f", false},
      {"rtsp://me:Pw1 Pw2@HOST/film", false},
      {"ftp://me:Pw1&quot;Pw2@HOST/film", false},
      {"HTTPS://me:Pw1&lt;Pw2@HOST/film", false},
      // Secrets beyond the user information, after an "@" of the query, and in a body's comments.
      {"http://me:Pw1 Pw2@HOST/film.mov?email=me@example.com&amp;token=Pw1", true},
      {"http://me:Pw1 Pw2@HOST/film.mov?e=a@b&amp;sig=Pw2", true},
      {"http://HOST/film.mov?email=me%40example.com&amp;token=Pw1", false},
      {"http://HOST/film.mov?X-Amz-Credential=A%2F20260101%2Fus-east-1%2Fs3&amp;user=me@example.com&amp;"
       "X-Amz-Signature=Pw1",
       false},
      {"http://me:Pw1 Pw2@HOST/film.mov#access_token=Pw1&amp;user=me@example.com", true},
      {"http://HOST/film.mov;jsessionid=Pw1", false},
      {"<!-- http://me:Pw1@h/ --><?x http://me:Pw2@h/?>http://me:Pw1 Pw2@HOST/film.mov", true},
      {"http://me:Pw1 Pw2<i>@</i>HOST/film.mov", false},
      // libVLC quotes an smb location without its scheme, and a query may hold what ends a word elsewhere.
      {"smb://1234:Pw1 Pw2@HOST/share/film.mov", false},
      {"smb://:Pw1@HOST/share/film.mov", false},
      {"smb://nas01$:Pw1@HOST/share/film.mov?token=Pw2", false},
      {"smb://me!:Pw1@HOST/share/film.mov", false},
      {"smb://me_:Pw1@HOST/share/film.mov", false},
      {"smb://me~:Pw1@HOST/share/film.mov", false},
      {"http://1234:Pw1 Pw2@HOST/film.mov", true},
      {"http://nas01$:Pw1 Pw2@HOST/film.mov?token=Pw0&quot;Pw1", true},
      {"http://HOST/film.mov?token=Pw0&lt;Pw1", false},
      {"http://HOST/film.mov?token=Pw0\tPw1", false}};
  const auto escaped = [](std::string text) {
    for (const auto &[letter, reference] : {std::pair("&", "&amp;"), {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}})
      Util::replace(text, letter, reference);
    return text;
  };
  const TempDir users;
  writeFile(users / "users", "me:{PLAIN}Pw1 Pw2\n1234:{PLAIN}Pw1 Pw2\nnas01$:{PLAIN}Pw1 Pw2\n");
  const ServedFilm film(kRedFilm, {.server = "auth_basic film; auth_basic_user_file " + users / "users" + ";"});

  for (const bool debug : {true, false}) {
    RendererProgram renderer({}, debug ? Arguments{"--debug"} : Arguments{});
    const auto reported = [&] {
      const std::string errors = renderer.process.errors();
      size_t lines = 0;
      for (size_t at = errors.find("unable to open the MRL"); at != std::string::npos; at = errors.find("MRL", at + 1))
        ++lines;
      return lines;
    };
    // Signed requests carry their proof in headers of their own.
    std::string signed_ = soapRequest("GetTransportInfo", soapBody("GetTransportInfo", {}));
    Util::replace(signed_, "\r\n\r\n",
                  "\r\nX-Amz-Signature: Pw1\r\nX-Amz-Credential: Pw1\r\nSignature: Pw2\r\nX-Hmac: Pw2\r\n\r\n");
    const Util::UniqueFd connection = connectTo(RendererProgram::kPort);
    sendAll(connection.get(), signed_);
    EXPECT_THAT(receiveUntil(connection.get(), "</s:Envelope>"), HasSubstr("GetTransportInfoResponse"));
    for (const std::string form : lastRound) {
      renderer.call("SetAVTransportURI", {{"CurrentURI", form}, {"CurrentURIMetaData", form}});
      renderer.call("Play");
      renderer.call("GetMediaInfo");
    }
    for (const auto &[xml, plays] : forms) {
      std::string form = xml;
      Util::replace(form, "HOST", debug ? "127.0.0.1:" + std::to_string(film.port()) : "127.0.0.1:9");
      const std::string didl =
          "<DIDL-Lite><item><dc:title>Film</dc:title><res protocolInfo=\"http-get:*:video/mp4:*\">" + form +
          "</res></item></DIDL-Lite>";
      ASSERT_THAT(renderer.call("SetAVTransportURI", {{"CurrentURI", form}, {"CurrentURIMetaData", escaped(didl)}}),
                  HasSubstr("SetAVTransportURIResponse"))
          << form;
      const size_t before = reported();
      renderer.call("Play");
      const bool done = debug ? !plays || waitUntil([&] { return renderer.position() >= 1; })
                              : waitUntil([&] { return reported() > before; });
      EXPECT_TRUE(done) << form;
      renderer.call("GetPositionInfo");
    }
    terminate(renderer);
    const std::string log = renderer.process.output() + renderer.process.errors();
    EXPECT_THAT(log, HasSubstr(debug ? "request body: " : "unable to open the MRL"));
    for (const char *secret : {"hunter2", "Pw1", "Pw2"}) EXPECT_THAT(log, Not(HasSubstr(secret))) << log;
  }
}

// Nothing listens for smb, so libVLC's smb access quotes each location in its error, without the scheme. Each request
// carries headers whose values a list of words to hide would miss.
TEST_F(Program, KeepsTokensQueriesAndUnknownHeadersOutOfItsLogWithAndWithoutDebug) {
  const std::string forms[] = {"smb://Pw1@127.0.0.1/share/film.mp4",
                               "smb://127.0.0.1/share/film.mp4?token=Pw1",
                               "smb://127.0.0.1/share/film.mp4?sig=Pw1",
                               "smb://127.0.0.1/share/film.mp4?X-Amz-Signature=Pw1",
                               "http://127.0.0.1:9/film.mp4?sig=Pw0&gt;Pw1",
                               "http://127.0.0.1:9/film.mp4?sig=Pw0&#10;Pw1",
                               "http://127.0.0.1:9/film.mp4#t=Pw0&#13;&#10;Pw1",
                               "http://127.0.0.1:9/fi&#10;&gt;lm.mp4?sig=Pw1"};
  const std::vector<std::string> headers = {"X-Jwt: Pw1",  "X-Session-Id: Pw1", "X-Sig: Pw1",
                                            "X-Pass: Pw1", "X-Bearer: Pw1",     "X-CSRF: Pw1"};
  for (const bool debug : {false, true}) {
    RendererProgram renderer({}, debug ? Arguments{"--debug"} : Arguments{});
    const auto call = [&](const std::string &action, const SoapArguments &arguments = {}) {
      Arguments command = {"curl", "-sS", "--noproxy", "*", "-H", "SOAPAction: \"urn:service#" + action + "\""};
      for (const std::string &header : headers) command.insert(command.end(), {"-H", header});
      command.insert(command.end(), {"-d", soapBody(action, arguments),
                                     "http://" + std::string(kPrivateAddress) + ":" +
                                         std::to_string(RendererProgram::kPort) + controlPath(action)});
      return outputOf(command);
    };
    const auto reported = [&] {
      const std::vector<std::string> lines = split(renderer.process.errors());
      return static_cast<size_t>(std::ranges::count_if(
          lines, [](const std::string &line) { return line.find("unable to open the MRL") != std::string::npos; }));
    };
    for (const std::string &form : forms) {
      // A comment of the body holds the same URL as the controller wrote it.
      ASSERT_THAT(call("SetAVTransportURI", {{"CurrentURI", form}, {"CurrentURIMetaData", "<!-- " + form + " -->"}}),
                  HasSubstr("SetAVTransportURIResponse"))
          << form;
      const auto before = reported();
      EXPECT_THAT(call("Play"), HasSubstr("PlayResponse")) << form;
      // One smb input at a time: the next comes once libVLC has given this one up.
      EXPECT_TRUE(waitUntil([&] { return reported() > before; })) << form;
    }
    terminate(renderer);
    const std::string log = renderer.process.output() + renderer.process.errors();
    EXPECT_THAT(log, HasSubstr("[LIBVLC] smb stream error: open failed for '***@127.0.0.1/share/film.mp4' ("));
    EXPECT_THAT(log, HasSubstr("open failed for '127.0.0.1/share/film.mp4?*** ("));
    if (debug) {
      EXPECT_THAT(log,
                  HasSubstr(" X-Bearer:[***] X-CSRF:[***] X-Jwt:[***] X-Pass:[***] X-Session-Id:[***] X-Sig:[***]]"));
    }
    for (const char *secret : {"Pw0", "Pw1"}) EXPECT_THAT(log, Not(HasSubstr(secret))) << log;
  }
}

TEST(CommandLine, EndsWithZeroOnlyForHelpAndVersion) {
  const std::string program = buildPath("bin/renda-vlc");
  for (const char *flag : {"--version", "-v"})
    EXPECT_THAT(outputOf({program, "--fs", flag}), MatchesRegex("renda version .* \\(commit .*, built .*, .*\\)\n"));
  for (const char *flag : {"--help", "-h", "help", "h"})
    EXPECT_THAT(outputOf({program, flag}), testing::StartsWith("NAME:\n   renda - Renda DMR\n"));

  const Outcome misuse = run({program, "--debug", "--loud"});
  EXPECT_EQ(misuse.status, 1);
  EXPECT_EQ(misuse.errors, "Incorrect Usage: unknown flag \"--loud\"\n\n");
  EXPECT_THAT(misuse.output, HasSubstr("GLOBAL OPTIONS:"));

  const Outcome failure = run({program}, {{"DISPLAY=", "DMR_UUID_PATH=/"}});
  EXPECT_EQ(failure.status, 1);
  EXPECT_THAT(failure.output, HasSubstr("[FATAL] run app failed: load device UUID: reading UUID file: "));
}

} // namespace
} // namespace Testing
