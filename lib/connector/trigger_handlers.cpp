// Running one trigger handler: an HTTP endpoint or an executable.
#include "base/json.h"
#include "base/log.h"
#include "base/threads.h"
#include "base/util.h"
#include "connector/procs.h"
#include "connector/stream_config.h"
#include "connector/triggers.h"
#include "net/downloader.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

namespace Triggers {
namespace {

/// How long a stopped thread still waits for a program, so that the triggers of its own end get through.
constexpr int64_t kStopGraceMs = 1000;

struct Run {
  const std::string &type;
  const std::string &handler;
  const std::string &payload;
  bool blocking;
  const std::string &defaultAnswer;
  const Firing &firing;
};

/// Something that a handler is told, under its name as a variable and as a header.
struct Fact {
  const char *variable;
  const char *header;
  std::string value;
};

std::vector<Fact> factsOf(const Run &run) {
  std::vector<Fact> facts = {{"VESK_TRIGGER", "X-Trigger", run.type},
                             {"VESK_PID", "X-PID", std::to_string(Util::getPid())},
                             {"VESK_TUUID", "X-Trigger-UUID", run.firing.uuid},
                             {"VESK_TIME", "X-Trigger-UnixMillis", run.firing.unixMillis},
                             {"VESK_DATE", "Date", run.firing.date}};
  for (const Fact &setting : {Fact{"VESK_INSTANCE", "X-Instance", Util::getGlobalConfig("iid").asString()},
                              Fact{"VESK_NAME", "X-Name", Util::getGlobalConfig("hrn").asString()}}) {
    if (!setting.value.empty()) facts.push_back(setting);
  }
  return facts;
}

/// Both kinds of handler give what they answered, or nothing when they failed.
std::optional<std::string> runEndpoint(const Run &run) {
  HTTP::Downloader client;
  for (const Fact &fact : factsOf(run)) client.setHeader(fact.header, fact.value);
  client.setHeader("Content-Type", "text/plain");
  if (client.post(HTTP::URL(run.handler), run.payload, run.blocking) && (!run.blocking || client.isOk()))
    return client.data();
  VESK_LOG(Fail, "Trigger failed to execute (%s), using default response: %s", client.getStatusText().c_str(),
           run.defaultAnswer.c_str());
  return std::nullopt;
}

/// Feeds a program its payload while reading its answer, so that neither side can block the other.
class Exchange {
public:
  Exchange(const Run &run, int pid, int inputFd, int outputFd)
      : run(run), pid(pid), input(inputFd), output(outputFd), unsent(run.payload) {
    input.setBlocking(false);
    output.setBlocking(false);
  }

  /// False when the exchange is still going on at `deadline`, or when the thread is stopped.
  bool finishBy(uint64_t deadline) {
    for (transfer(); !finished(); transfer()) {
      const auto leftMs = static_cast<int64_t>(deadline - Util::bootMS());
      pollfd watched[] = {{input.getSocket(), POLLOUT, 0}, {output.getSocket(), POLLIN, 0}};
      if (leftMs <= 0 || Util::pollUnlessStopped(watched, leftMs) < 0) return false;
    }
    return true;
  }

  /// What a stopped thread does in place of `finishBy`.
  bool finishSoon() {
    Util::Procs::waitForChild(pid, kStopGraceMs);
    while (!finished() && transfer() && !Util::Procs::childAlive(pid)) {
    }
    return finished();
  }

  std::string answer;

private:
  bool finished() const { return !input && (!run.blocking || !output); }

  /// Whether anything was read.
  bool transfer() {
    if (input && !unsent.empty()) unsent.remove_prefix(input.iwrite(unsent.data(), unsent.size()));
    if (unsent.empty()) input.drop();
    char bytes[16384];
    const size_t count = output ? output.iread(bytes, sizeof bytes) : 0;
    answer.append(bytes, count);
    return count;
  }

  const Run &run;
  int pid;
  Socket::Connection input;
  Socket::Connection output;
  std::string_view unsent;
};

/// Ends a handler that has used up its time, and takes what it still has to say.
void endLateProgram(Exchange &exchange, int pid, uint64_t start, uint64_t limitMs) {
  if (Util::Procs::signalChild(pid, SIGTERM)) VESK_LOG(Fail, "Trigger taking too long - killing process");
  exchange.finishBy(start + limitMs * 14 / 15);
  Util::Procs::signalChild(pid, SIGKILL);
  exchange.finishBy(start + limitMs);
}

std::optional<std::string> runProgram(const Run &run) {
  Util::Environment variables{{"VESK_TRIG_DEF", run.defaultAnswer}};
  for (const Fact &fact : factsOf(run)) variables[fact.variable] = fact.value;
  const uint64_t start = Util::bootMS();
  int inputFd = -1, outputFd = -1;
  const char *const argv[] = {run.handler.c_str(), run.type.c_str(), nullptr};
  const int pid = Util::Procs::StartPiped(argv, &inputFd, &outputFd, nullptr, variables);
  if (!pid) {
    VESK_LOG(Fail, "Could not execute trigger executable: %s", std::strerror(errno));
    return std::nullopt;
  }
  Exchange exchange(run, pid, inputFd, outputFd);
  const bool inTime =
      exchange.finishBy(start + run.firing.limitMs * 10 / 15) || (Util::stopRequested() && exchange.finishSoon());
  if (!inTime) endLateProgram(exchange, pid, start, run.firing.limitMs);
  if (run.blocking) Util::Procs::signalChild(pid, SIGKILL);
  if (inTime || (run.blocking && !exchange.answer.empty())) return std::move(exchange.answer);
  VESK_LOG(Warn, "Using default trigger response: %s", run.defaultAnswer.c_str());
  return std::nullopt;
}

} // namespace

std::string handleTrigger(const std::string &type, const std::string &handler, const std::string &payload, int blocking,
                          const std::string &defaultAnswer, const Firing &firing) {
  const uint64_t start = Util::bootMS();
  if (handler.empty()) {
    VESK_LOG(Info, "Blank %s trigger, responding: %s", type.c_str(), defaultAnswer.c_str());
    return defaultAnswer;
  }
  VESK_LOG(Info, "Executing %s trigger: %s (%s)", type.c_str(), Util::maskSecrets(handler).c_str(),
           blocking ? "blocking" : "asynchronous");
  const Run run{type, handler, payload, blocking != 0, defaultAnswer, firing};
  const auto answer =
      handler.starts_with("http://") || handler.starts_with("https://") ? runEndpoint(run) : runProgram(run);
  submitTriggerStat(type, start, answer.has_value());
  return answer && blocking ? *answer : defaultAnswer;
}

void submitTriggerStat(const std::string &type, uint64_t startMs, bool ok) {
  JSON::Value message;
  JSON::Value &statistic = message["trigger_stat"];
  statistic["name"] = type;
  statistic["ms"] = Util::bootMS() - startMs;
  statistic["ok"] = ok;
  Util::sendUDPApi(message);
}

} // namespace Triggers
