#include "connector/stream_config.h"
#include "ipc/page_names.h"
#include "support/log.h"
#include "support/network.h"
#include "support/pages.h"

#include <gmock/gmock.h>
#include <thread>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Testing::logOf;
using Testing::publishObject;
using Testing::publishTable;

TEST(StreamConfig, GlobalSettingsKeepTheirKind) {
  EXPECT_THAT(logOf([] { EXPECT_TRUE(Util::getGlobalConfig("hrn").isNull()); }), HasSubstr("Could not open global"));
  const auto settings = publishTable("/VekGlobalConfig", R"([{"boot":-5,"hrn":"den"}])");
  EXPECT_EQ(Util::getGlobalConfig("boot"), JSON::Value(-5));
  EXPECT_EQ(Util::getGlobalConfig("hrn"), JSON::Value("den"));
  EXPECT_THAT(logOf([] { EXPECT_TRUE(Util::getGlobalConfig("x").isNull()); }),
              HasSubstr("not an implemented datatype"));
}

TEST(StreamConfig, BelongsToTheBaseName) {
  const auto config = publishObject("/VekSCnflive", R"({"source":"/a.mp4"})");
  EXPECT_EQ(Util::getStreamConfig("live+" + std::string(95, 'x')).toString(), R"({"source":"/a.mp4"})");
  EXPECT_THAT(logOf([] { EXPECT_FALSE(Util::getStreamConfig("live+" + std::string(96, 'x'))); }),
              HasSubstr("is longer than 100 characters (101)."));
  EXPECT_THAT(logOf([] { EXPECT_FALSE(Util::getStreamConfig("vod")); }),
              HasSubstr("Could not get stream 'vod' config!"));
  const auto settings = publishTable("/VekGlobalConfig", R"([{"defaultStream":"live"}])");
  EXPECT_THAT(logOf([] { Util::getStreamConfig("vod"); }), HasSubstr("because fallback is configured"));
}

TEST(StreamConfig, TagsPatternsAndKeysComeFromTheController) {
  const auto config = publishObject("/VekSCnflive", R"({"tags":["news"]})");
  EXPECT_THAT(Util::streamTags("live"), ElementsAre());
  const auto states = publishTable("/VekStateStreams", R"([{"stream":"live+a","tags":" sports  hd"}])");
  EXPECT_THAT(Util::streamTags("live+a"), ElementsAre("hd", "sports"));

  const std::tuple<const char *, const char *, bool> cases[] = {
      {"live+cam1", "live+", true}, {"livecam", "live+", false}, {"ac", "a*c", true}, {"a", "a*a", false},
      {"live", "#news", true},      {"live+a", "#news", false},  {"a", "", false},    {"a*b", "a*b", true}};
  for (const auto &[name, pattern, matches] : cases) EXPECT_EQ(Util::streamMatches(name, pattern), matches) << pattern;

  const auto keys = publishTable("/VekStrmKeys", R"([{"key":"k1","stream":"a"},{"key":"k2","stream":"b"}])");
  std::string key = "k2";
  EXPECT_TRUE(Util::checkStreamKey(key));
  EXPECT_FALSE(Util::checkStreamKey(key));
  EXPECT_EQ(key, "b");
}

TEST(StreamConfig, ACommandReachesTheControllerAsOneDatagram) {
  const JSON::Value command = JSON::fromString(R"({"push":[1,"a"]})");
  EXPECT_THAT(logOf([&] { Util::sendUDPApi(command); }), HasSubstr("Local UDP API address not defined"));
  const uint16_t port = Testing::freePort();
  Testing::Process controller(Testing::python("import socket, sys\n"
                                              "s = socket.socket(type=socket.SOCK_DGRAM)\n"
                                              "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
                                              "print('bound', flush=True)\n"
                                              "print(s.recv(999).decode())",
                                              {std::to_string(port)}));
  ASSERT_TRUE(controller.waitForText("bound"));
  const auto settings =
      publishTable("/VekGlobalConfig", R"([{"udpApi":")" + Testing::loopbackUrl(port, "", "udp") + "\"}]");
  Util::sendUDPApi(command);
  controller.wait();
  EXPECT_EQ(controller.output(), "bound\n{\"push\":[1,\"a\"]}\n");
}

TEST(StreamState, IsAwaitedEvenBeforeItsPageExists) {
  const auto isReady = [](uint8_t state) { return state == STREAM_READY; };
  EXPECT_EQ(Util::waitForStreamStatus("film", 5, isReady), STREAM_OFFLINE);
  IPC::sharedPage page;
  const std::jthread waiter([&] { EXPECT_EQ(Util::waitForStreamStatus("film", 60'000, isReady), STREAM_READY); });
  page.init("/VekSTATEfilm", Util::kStatePageSize, true);
  page.mapped[1] = 51;
  Util::setStreamStatus(page, STREAM_READY);
  EXPECT_EQ(Util::getStreamStatusPercentage("film"), 51);
}

TEST(StreamState, AskingWhetherAnInputRunsNeverKeepsOneFromStarting) {
  EXPECT_FALSE(Util::streamAlive("film"));
  IPC::semaphore input;
  input.openLock(IPC::SemaphoreName::input("film"));
  const std::jthread prober([](std::stop_token stop) {
    while (!stop.stop_requested()) Util::streamAlive("film");
  });
  for (int i = 0; i < 10'000; ++i) {
    ASSERT_FALSE(Util::streamAlive("film"));
    ASSERT_TRUE(input.tryWait());
    ASSERT_TRUE(Util::streamAlive("film"));
    input.post();
  }
}

} // namespace
