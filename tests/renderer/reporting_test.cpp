#include "log/log.h"
#include "log/stream_handler.h"
#include "monitoring/metrics.h"
#include "support/files.h"

#include <gmock/gmock.h>

namespace Renda {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::MatchesRegex;

log::Writer appendTo(std::string &text) {
  return [&text](std::string_view bytes) {
    text += bytes;
    return Error();
  };
}

TEST(Log, LinesHaveTimeLevelAndALiteralLogId) {
  ::setenv("TZ", "<+0530>-5:30", 1);
  ::tzset();
  std::string coloured, plain;
  const auto first = log::NewStreamHandler(log::Level::Fatal);
  const auto second =
      std::make_shared<log::StreamHandler>(log::Level::Info, std::make_shared<log::StreamFormatter>(false));
  first->SetOutput(appendTo(coloured));
  second->SetOutput(appendTo(plain));
  log::Logger logger;
  logger.RegisterHandler({first, second});

  logger.Debug("dropped");
  logger.CtxWarn({.log_id = "%s%n"}, "%d%% of %s", 5, "%d");
  logger.Fatal("%v", Error("über"));
  logger.Close();
  logger.Fatal("after the end");
  const std::string time = "[-0-9]{10}T[:0-9]{8}\\+05:30";
  EXPECT_THAT(coloured, MatchesRegex("\x1B\\[38;5;160m" + time + " \\[FATAL] über\x1B\\[0m\n"));
  EXPECT_THAT(plain, MatchesRegex(time + " \\[WARN] %s%n 5% of %d\n" + time + " \\[FATAL] über\n"));
}

TEST(Log, APeersTextIsRedactedEscapedAndCut) {
  const std::string longest(log::Argument::kLongest, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"smb://me:se?cret@nas/film and http://nas/a?b", "smb://***@nas/film and http://nas/a?***"},
      {"&lt;res&gt;http:&amp;#x2F;&#x2F;me:pw&#64;nas/a&#x3f;sig=x&lt;/res&gt; &amp; %41",
       "&lt;res&gt;http:&amp;#x2F;&#x2F;***&#64;nas/a&#x3f;***&lt;/res&gt; &amp; %41"},
      {"http%253A%2F%2Fme%3Apw%40nas/a%3Fsig=x%20y", "http%253A%2F%2F***%40nas/a%3F***"},
      {"&#0;&#x110000;&#12345678901;&#x;&#65", "&#0;&#x110000;&#12345678901;&#x;&#65"},
      {"overlong \xE0\x80\x9B, surrogate \xED\xA0\x80", R"(overlong \xe0\x80\x9b, surrogate \xed\xa0\x80)"},
      {longest, longest},
      {longest + "more", longest + "..."}};
  for (const auto &[text, shown] : cases) EXPECT_EQ(log::Argument(text).text(), shown);
}

TEST(Log, MoreLinesThanTheQueueHoldsAllArriveInOrder) {
  std::string text;
  const auto handler = log::NewStreamHandler(log::Level::Info);
  handler->SetOutput(appendTo(text));
  log::Logger logger({handler});
  const int count = 2 * log::StreamHandler::kCapacity;
  {
    const std::jthread flusher([&](std::stop_token stop) {
      while (RunContext{stop}.sleepUntil(Clock::now() + 1ms)) logger.Flush();
    });
    for (int number = 0; number < count; ++number) logger.Info("line %d;", number);
  }
  logger.Close();
  const auto lines = Testing::split(text);
  ASSERT_EQ(lines.size(), count);
  for (int number = 0; number < count; ++number)
    ASSERT_THAT(lines[number], HasSubstr("line " + std::to_string(number) + ";"));
}

TEST(Log, AFanOutStopsAtTheFirstWriterThatFails) {
  std::string before, after;
  const auto handler = log::NewStreamHandler(log::Level::Info);
  handler->SetOutput(appendTo(before));
  handler->RegisterOutput([](auto) { return Error("disk full"); });
  handler->RegisterOutput(appendTo(after));
  testing::internal::CaptureStdout();
  handler->Output(log::Level::Info, nullptr, "text", {});
  handler->Close();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "stream hanlder output fail: disk full");
  EXPECT_THAT(before, HasSubstr("text"));
  EXPECT_EQ(after, "");
}

TEST(Metrics, MethodsAreQuotedAndBounded) {
  monitoring::Metrics metrics;
  metrics.RecordHTTPRequest("A\"\\\n", 1500ms);
  metrics.RecordHTTPRequest(std::string(1000, 'L'), 0s);
  for (int number = 0; number < 100; ++number) metrics.RecordHTTPRequest("M" + std::to_string(number), 1us);
  metrics.RecordHTTPRequest("M0", 0s);
  const std::string text = metrics.RenderText();
  EXPECT_THAT(text, HasSubstr(R"(
renda_http_requests_total 103

# HELP renda_http_request_duration_seconds_total Cumulative HTTP request duration in seconds
# TYPE renda_http_request_duration_seconds_total counter
renda_http_request_duration_seconds_total 1.500100

# HELP renda_http_requests_by_method HTTP requests broken down by method
# TYPE renda_http_requests_by_method counter
renda_http_requests_by_method{method="A\"\\\n"} 1
renda_http_requests_by_method{method="M0"} 2
)"));
  EXPECT_THAT(text, HasSubstr("{method=\"OTHER\"} 71\n"));
  EXPECT_THAT(text, testing::EndsWith("counter\nrenda_upnp_errors_total 0\n"));
}

} // namespace
} // namespace Renda
