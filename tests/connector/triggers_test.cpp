#include "base/byte_writer.h"
#include "base/threads.h"
#include "connector/procs.h"
#include "connector/triggers.h"
#include "ipc/page_names.h"
#include "net/udp.h"
#include "support/log.h"
#include "support/nginx.h"
#include "support/pages.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace {

using testing::HasSubstr;
using Triggers::handleTrigger;

JSON::Value handler(const std::string &url, bool blocking, const char *defaultAnswer = "",
                    const std::vector<std::string> &filters = {}) {
  std::string list;
  for (const std::string &filter : filters) {
    Util::appendLittleEndian(list, filter.size(), 4);
    list += filter;
  }
  JSON::Value record = JSON::fromString("{'params': 'p'}");
  record["url"] = url;
  record["sync"] = blocking ? 1 : 0;
  record["default"] = defaultAnswer;
  record["streams"] = JSON::Value(list).raw();
  return record;
}

IPC::sharedPage publish(const std::vector<JSON::Value> &handlers) {
  return Testing::publishRecords(IPC::PageName::triggers("EVENT"), handlers);
}

class Trigger : public testing::Test {
protected:
  std::string script(const std::string &body) {
    const std::string path = folder / std::to_string(++scripts);
    Testing::writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0700);
    return path;
  }

  /// The outcome in the next statistic that reaches the controller.
  bool reportedOk() {
    EXPECT_TRUE(Testing::waitUntil([&] { return controller.Receive(); }));
    const JSON::Value statistic = JSON::fromString(controller.data.view())["trigger_stat"];
    EXPECT_EQ(statistic["name"], "EVENT");
    return statistic["ok"].asBool();
  }

  const Testing::TempDir folder;
  int scripts = 0;
  Socket::UDPConnection controller{true};
  const IPC::sharedPage settings = Testing::publishTable(
      IPC::PageName::globalConfig, "[{'iid': 'one', 'hrn': '', 'udpApi': '" +
                                       Testing::loopbackUrl(controller.bind(0, "127.0.0.1"), "", "udp") + "'}]");
  const std::string largePayload = std::string(1'000'000, 'x');
};

TEST_F(Trigger, FiltersSelectStreams) {
  const auto tags = Testing::publishTable(IPC::PageName::streamStates, "[{'stream': 'tv', 'tags': 'news hd'}]");
  const std::pair<std::vector<std::string>, const char *> cases[] = {
      {{}, "live,live+a,live b,liveX,tv,,"},
      {{"live"}, "live,live+a,live b,,"},
      {{"!live"}, "liveX,tv,,"},
      {{"live", "!live+a", "#news"}, "live,live b,tv,,"},
      {{"!#hd", "!", "live"}, "live,live+a,live b,liveX,,"}};
  for (const auto &[filters, expected] : cases) {
    const auto page = publish({handler("never-run", true, "", filters)});
    std::string selected;
    for (const std::string stream : {"live", "live+a", "live b", "liveX", "tv", ""})
      selected += Triggers::shouldTrigger("EVENT", stream) ? stream + ',' : "";
    EXPECT_EQ(selected, expected);
  }
}

TEST_F(Trigger, EveryHandlerThatAppliesMustAgree) {
  EXPECT_FALSE(Triggers::doTrigger("EVENT"));
  const auto page = publish({handler(script("printf Yes"), true), handler("", false, "no", {"refused"}),
                             handler(script("printf no"), false)});
  std::string response;
  EXPECT_TRUE(Triggers::doTrigger("EVENT", "", "other", false, response));
  EXPECT_EQ(response, "Yes");
  EXPECT_FALSE(Triggers::doTrigger("EVENT", "", "refused"));
  const auto never = [](const char *params) { return params != std::string("p"); };
  EXPECT_TRUE(Triggers::doTrigger("EVENT", "", "refused", false, response, never));
  EXPECT_FALSE(Triggers::shouldTrigger("EVENT", "", never));
}

TEST_F(Trigger, AProgramGetsItsFactsAndAPayloadLargerThanAPipe) {
  const auto page = publish({handler(
      script("echo $1 $VESK_TRIGGER $VESK_TRIG_DEF $VESK_INSTANCE ${VESK_NAME-none} ${#VESK_TUUID}; cat"), true)});
  std::string response;
  Triggers::doTrigger("EVENT", largePayload, "", false, response);
  EXPECT_TRUE(response == "EVENT EVENT true one none 36\n" + largePayload) << response.substr(0, 50);
  EXPECT_TRUE(reportedOk());
  EXPECT_FALSE(Util::getEnv("VESK_TUUID"));

  EXPECT_EQ(handleTrigger("EVENT", script("printf early"), largePayload, true, "default"), "early");
  EXPECT_TRUE(reportedOk());
}

TEST_F(Trigger, AProgramThatFailsOrHangsGivesTheDefault) {
  Triggers::Firing hurried;
  hurried.limitMs = 150;
  const std::string stubborn = script("trap '' TERM; exec sleep 600");
  for (const std::string &program : {folder / "missing", stubborn}) {
    for (const bool blocking : {true, false}) {
      EXPECT_EQ(handleTrigger("EVENT", program, largePayload, blocking, "default", hurried), "default");
      EXPECT_FALSE(reportedOk());
    }
  }
  EXPECT_TRUE(Testing::waitUntil([] { return Util::Procs::Count() == 0; }));
}

TEST_F(Trigger, AStopEndsTheWaitForAProgram) {
  Triggers::Firing patient;
  patient.limitMs = 6'000'000;
  const std::string program = script("exec sleep 600");
  const int pid = Util::startThread([&] { EXPECT_EQ(handleTrigger("EVENT", program, "", true, "no", patient), "no"); });
  Util::stopThread(pid);
  EXPECT_TRUE(Util::waitForThread(pid, 60'000));
  EXPECT_TRUE(Testing::waitUntil([] { return Util::Procs::Count() == 0; }));
}

TEST_F(Trigger, AnEndpointAnswersAPost) {
  Testing::Nginx::Options options;
  options.server = R"(location /ok { return 200 "$request_method $http_x_trigger $http_x_instance $content_length"; }
                      location /broken { return 500; })";
  const Testing::Nginx server(folder.path(), options);
  EXPECT_EQ(handleTrigger("EVENT", server.url("/ok"), "payload", true, "default"), "POST EVENT one 7");
  EXPECT_TRUE(reportedOk());
  EXPECT_EQ(handleTrigger("EVENT", server.url("/broken"), "", false, "default"), "default");
  EXPECT_TRUE(reportedOk());

  const std::string withPassword = server.url("/broken").insert(7, "me:secret@");
  const std::string log =
      Testing::logOf([&] { EXPECT_EQ(handleTrigger("EVENT", withPassword, "", true, "default"), "default"); });
  EXPECT_FALSE(reportedOk());
  EXPECT_THAT(log, HasSubstr("Trigger failed to execute (Internal Server Error)"));
  EXPECT_THAT(log, testing::Not(HasSubstr("secret")));
}

} // namespace
