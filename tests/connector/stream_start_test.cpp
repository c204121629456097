#include "base/log.h"
#include "base/threads.h"
#include "base/util.h"
#include "connector/handover.h"
#include "connector/procs.h"
#include "connector/stream_start.h"
#include "ipc/page_names.h"
#include "support/files.h"
#include "support/log.h"
#include "support/pages.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Testing::logOf;
using Testing::publishObject;

constexpr int64_t kLongMs = 60'000;

void writeScript(const std::string &path, const std::string &body) {
  Testing::writeFile(path, "#!/bin/sh\n" + body + '\n');
  chmod(path.c_str(), 0700);
}

/// A blocking handler for all streams that gives this answer.
IPC::sharedPage answerTrigger(const std::string &type, const Testing::TempDir &folder, const std::string &answer) {
  writeScript(folder / type, "cat >/dev/null; printf '" + answer + "'");
  return Testing::publishTable(IPC::PageName::triggers(type),
                               R"([{"sync":1,"streams":"","params":"","default":"","url":")" + folder / type + "\"}]");
}

std::vector<std::string> inputArguments;

int runUntilStopped(int argc, char **argv) {
  inputArguments.assign(argv, argv + argc);
  IPC::semaphore running;
  running.openLock(IPC::SemaphoreName::input(argv[argc - 2]));
  running.wait();
  Util::announceStreamChange();
  return Util::sleepUnlessStopped(kLongMs);
}

class StartInput : public testing::Test {
protected:
  StartInput() {
    Util::unsetEnv("VESK_ORIGINAL_SOURCE");
    Util::registerConnectorThreadEntry("MP4", runUntilStopped);
    Util::registerConnectorThreadEntry("Broken", [](int, char **) { return 1; });
  }
  ~StartInput() override {
    Util::stopAllThreads();
    EXPECT_TRUE(Util::waitForAllThreads(kLongMs));
  }

  const IPC::sharedPage capabilities = publishObject("/VekCapa", R"({"inputs":[
      {"name":"MP4", "priority":9, "source_match":["/*.mp4","/*.mov"], "optional":{"idle":{"option":"-i","type":"uint"}}},
      {"name":"Broken", "priority":9, "source_match":"/*"},
      {"name":"Unregistered", "priority":10, "source_match":"/exact.mp4"},
      {"name":"Buffer", "priority":9, "source_match":"push://*", "non-provider":1}]})");
};

TEST_F(StartInput, ChoosesByPrefixThenByPriority) {
  const std::tuple<const char *, bool, const char *> cases[] = {
      {"/a.mp4?x=1", false, "MP4"},        {"/a.MP4", false, "Broken"}, {"/exact.mp4", false, "Unregistered"},
      {"mp4:http://host/a", false, "MP4"}, {"MP4:", false, ""},         {"push://", false, ""},
      {"push://", true, "Buffer"},         {"buffer:x", false, ""}};
  for (const auto &[source, provider, name] : cases) {
    EXPECT_EQ(Util::getInputBySource(source, provider)["name"].asString(), name) << source;
  }
  EXPECT_THAT(logOf([] { Util::getInputBySource("ftp://me:secret@host/a"); }),
              testing::AllOf(HasSubstr("No compatible input"), testing::Not(HasSubstr("secret"))));
}

TEST_F(StartInput, RunsTheConfiguredSourceOnce) {
  const auto config = publishObject("/VekSCnfvod", R"({"source":"/media/$wildcard.mp4?a=1", "idle":"30s"})");
  Util::printDebugLevel = 6;
  ASSERT_TRUE(Util::startInput("VOD Film"));
  EXPECT_THAT(logOf([] { EXPECT_TRUE(Util::startInput("vod+Film", "/other.mp4")); }), HasSubstr("already active"));
  EXPECT_THAT(inputArguments, ElementsAre(Util::getMyPath() + "VeskInMP4", "-i", "30", "--debug", "6", "-s", "vod+Film",
                                          "/media/Film.mp4?a=1"));
  EXPECT_EQ(Util::getEnv("VESK_ORIGINAL_SOURCE"), "/media/$wildcard.mp4?a=1");
  EXPECT_FALSE(Util::startInput("vod+../Film"));
}

TEST_F(StartInput, FailsWithoutWaitingOutItsLimit) {
  EXPECT_THAT(logOf([] { EXPECT_FALSE(Util::startInput("a", "/exact.mp4")); }),
              HasSubstr("registered for: Unregistered"));
  EXPECT_FALSE(Util::getEnv("VESK_ORIGINAL_SOURCE"));
  EXPECT_FALSE(Util::startInput(std::string(101, 'a'), "/a.mp4"));
  EXPECT_FALSE(Util::startInput("unconfigured"));
  EXPECT_FALSE(Util::startInput("a", "/a.avi"));
  EXPECT_TRUE(Util::startInput("a", "/a.avi", true, false, {{"dontWaitForStream", ""}}));
  const auto config = publishObject("/VekSCnfa", R"({"source":"/a.mp4", "hardlimit_active":1})");
  EXPECT_FALSE(Util::startInput("a"));
}

TEST_F(StartInput, WaitsOutAStateOfTransition) {
  const IPC::sharedPage state("/VekSTATEa", Util::kStatePageSize, true);
  Util::setStreamStatus(state, STREAM_BOOT);
  EXPECT_FALSE(Util::startInput("a", "/a.avi", true, false, {{"throughboot", ""}}));
  const int patient = Util::startThread([] { EXPECT_TRUE(Util::startInput("a", "/a.mp4")); });
  const int stopped = Util::startThread([] { EXPECT_FALSE(Util::startInput("a", "/a.mp4")); });
  Util::stopThread(stopped);
  EXPECT_TRUE(Util::waitForThread(stopped, kLongMs));
  EXPECT_FALSE(Util::waitForThread(patient, 20));
  Util::setStreamStatus(state, STREAM_OFFLINE);
  EXPECT_TRUE(Util::waitForThread(patient, kLongMs));
}

TEST_F(StartInput, AsksTheTriggers) {
  const Testing::TempDir folder;
  const auto source = answerTrigger("STREAM_SOURCE", folder, "/answered.mp4");
  auto refusal = answerTrigger("STREAM_LOAD", folder, "false");
  EXPECT_FALSE(Util::startInput("a"));
  refusal.close();
  ASSERT_TRUE(Util::startInput("a"));
  EXPECT_EQ(inputArguments.back(), "/answered.mp4");
}

TEST(ConnectorOptions, BecomeWordsByGroupAndType) {
  const JSON::Value capabilities = JSON::fromString(R"({
      "required":{"z":{"option":"-z","type":"str"}, "unnamed":{"type":"str"}},
      "optional":{"list":{"option":"-l","type":"inputlist"}, "off":{"option":"-f"}, "on":{"option":"-n"},
                  "absent":{"option":"-a","type":"int"}},
      "internal":{"hidden":{"option":"-h","type":"str"}, "level":{"option":"-g","type":"debug"}}})");
  const JSON::Value config = JSON::fromString(R"({"z":"old","unnamed":1,"list":["a",2],"off":0,"on":1,"hidden":"x"})");
  std::deque<std::string> words{"program"};
  Util::optionsToArguments(config, capabilities, words, {{"z", "new"}, {"level", "7th"}});
  EXPECT_THAT(words, ElementsAre("program", "-z", "new", "-l", "a", "-l", "2", "-n", "-g", "7"));
}

class StartPush : public testing::Test {
protected:
  StartPush() { writeScript(program, "echo \"$* <$VEK_ORIG_TARGET>\" >" + folder / "call"); }
  ~StartPush() override { unlink(program.c_str()); }

  /// The program's arguments and the original target; empty when nothing was started.
  std::string push(std::string target, int level = -1) {
    const pid_t pid = Util::startPush("live+a", target, level);
    return pid && Util::Procs::waitForChild(pid, kLongMs) ? Testing::readFile(folder / "call") : "";
  }

  const Testing::TempDir folder;
  const std::string name = "Probe" + std::to_string(getpid());
  const std::string program = Util::getMyPath() + "VeskOut" + name;
  const IPC::sharedPage capabilities = publishObject("/VekCapa", R"({"internal_writers":["https"], "connectors":{
      "TS":{"name":")" + name + R"(", "push_urls":["rtmp://*", "/*.ts", "/*.m3u8?"]},
      "Z":{"name":"Missing", "push_urls":["rtmp://*"]}}})");
};

TEST_F(StartPush, ChoosesTheProgramByPrefixPatternOrWriter) {
  EXPECT_EQ(push("ts:/rec/$wildcard.bin", 6), "--stream live+a /rec/a.bin -g 6 <ts:/rec/$wildcard.bin>\n");
  EXPECT_EQ(push("rtmp://host/app?x=1"), "--stream live+a rtmp://host/app?x=1 <rtmp://host/app?x=1>\n");
  EXPECT_FALSE(Util::getEnv("VEK_ORIG_TARGET"));

  JSON::Value writer;
  writer["protocols"] = JSON::Value(Testing::fromHex("03000000 667470 02000000 7333 FF000000 73667470")).raw();
  const auto writers = Testing::publishRecords("/VekExtWriters", {writer});
  const std::pair<const char *, bool> cases[] = {
      {"/a.ts?x=1", true},   {"/a.ts?x?y", false},        {"/a.m3u8?x?y", true}, {"https://host/a.ts", true},
      {"s3://b/a.ts", true}, {"sftp://host/a.ts", false}, {"/a.flv", false},     {"", false}};
  for (const auto &[target, starts] : cases) EXPECT_EQ(!push(target).empty(), starts) << target;
}

TEST_F(StartPush, TakesTheTargetFromTheTrigger) {
  const auto trigger = answerTrigger("PUSH_OUT_START", folder, "/$basename.ts");
  EXPECT_EQ(push("/a.flv"), "--stream live+a /live.ts </$basename.ts>\n");
}

} // namespace
