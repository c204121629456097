#include "base/log.h"
#include "connector/config.h"
#include "connector/procs.h"
#include "support/log.h"

#include <gmock/gmock.h>
#include <sstream>
#include <thread>

namespace {

using testing::HasSubstr;
using Arguments = std::deque<std::string>;

struct Connector : Util::Config {
  Connector() : Config("x") {
    addConnectorOptions(8080, capabilities);
    addOption("input", R"({"arg_num": 1, "arg": "string", "help": "Source."})");
    addOption("output", R"({"arg_num": 2, "arg": "string", "default": "-", "help": "Target."})");
  }
  bool parse(Arguments args) {
    args.push_front("x");
    return parseArgs(static_cast<int>(args.size()), Util::argumentVector(args).data());
  }

  JSON::Value capabilities;
};

TEST(Config, KeepsEveryValueAndReadsTheLast) {
  Connector config;
  config.addOption("note", R"({"long": "note", "arg": "string"})");
  EXPECT_EQ(config.getString("note"), "");
  ASSERT_TRUE(config.parse({"--debug", "5", "a.mp4", "-jg3", "--port=8080", "--note", "-h", "--", "-b", "ignored"}));
  EXPECT_EQ(config.getOption("debug", true).toString(), R"([4,"5","3"])");
  EXPECT_EQ(Util::printDebugLevel.exchange(4), 3u);
  EXPECT_TRUE(config.getBool("json"));
  EXPECT_EQ(config.getString("input") + config.getString("output") + config.getString("interface"), "a.mp4-b0.0.0.0");

  Arguments longForm, shortForm;
  config.fillEffectiveArgs(longForm, true);
  config.fillEffectiveArgs(shortForm, false);
  EXPECT_EQ(longForm, (Arguments{"--debug", "3", "--json", "--note", "-h", "--port", "8080"}));
  EXPECT_EQ(shortForm, (Arguments{"-g", "3", "-j", "--note", "-h", "-p", "8080"}));
}

TEST(Config, ABadCommandLineFailsWithoutEndingTheProcess) {
  testing::internal::CaptureStdout();
  for (const Arguments &args : {Arguments{"-g9"}, {"-g9", "a", "--unknown"}, {"-g9", "a", "--port"}, {"-Zj", "a"}})
    EXPECT_FALSE(Connector().parse(args)) << args.back();
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Usage: x [options] input [output]\n"));
  EXPECT_EQ(Util::printDebugLevel, 4u);
  Connector next;
  EXPECT_TRUE(next.parse({"a"}));
  EXPECT_FALSE(next.getBool("json"));
}

TEST(Config, HelpAndAnUndeclaredOptionEndTheProcess) {
  EXPECT_EXIT(Connector().parse({"-v"}), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(Connector().getString("undeclared"), testing::ExitedWithCode(37), "");
}

TEST(Config, PrintsItsUsageInColumns) {
  Util::Config config("x");
  config.addOption("input", R"({"arg_num": 1, "arg": "string", "help": "Source."})");
  std::ostringstream out;
  config.printHelp(out);
  EXPECT_EQ(out.str(), "Usage: x [options] input\n\n"
                       "--debug, -g    (integer) The debug level at which messages need to be printed.\n"
                       "--help, -h     Display usage and version information, then exit.\n"
                       "input          (string) Source.\n"
                       "--version, -v  Display library and application version, then exit.\n");
}

TEST(Config, DeclaresTheCompleteEntriesOfCapabilities) {
  Util::Config config("x");
  const std::string log = Testing::logOf([&] {
    config.addOptionsFromCapabilities(JSON::fromString(R"({
      "required": {"key": {"short": "k", "option": "--key", "type": "uint"}, "bad": {"short": "b", "option": "--bad"}},
      "optional": {"debug": {"short": "d", "option": "--d", "default": 9}, "worse": {"short": "w", "option": "--w"}}})"));
  });
  EXPECT_THAT(log, HasSubstr("Incomplete required option: bad"));
  EXPECT_THAT(log, HasSubstr("Incomplete optional option: worse"));
  EXPECT_TRUE(config.hasOption("key"));
  EXPECT_FALSE(config.hasOption("bad"));
  EXPECT_EQ(config.getInteger("debug"), 4);
}

TEST(Config, EveryPushParameterIsDescribed) {
  JSON::Value capabilities;
  Util::Config::addStandardPushCapabilities(capabilities);
  size_t count = 0;
  for (const auto &[groupName, group] : capabilities["push_parameters"].members()) {
    for (const auto &[name, option] : group["options"].members())
      count += option["name"] && option["type"] && option["sort"] && option["help"];
  }
  EXPECT_EQ(count, 23u);
}

TEST(Config, ThreadsParseSideBySide) {
  std::vector<std::jthread> threads;
  for (int port = 1; port <= 8; ++port) {
    threads.emplace_back([port] {
      for (int i = 0; i < 50; ++i) {
        Connector config;
        ASSERT_TRUE(config.parse({"a", "-jp", std::to_string(port)}));
        ASSERT_EQ(config.getInteger("port"), port);
      }
    });
  }
}

} // namespace
