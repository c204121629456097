#include "connector/log_tools.h"

#include "base/environment.h"
#include "base/log.h"
#include "base/threads.h"
#include "base/util.h"
#include "connector/procs.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <optional>

namespace Util {
namespace {

/// More than this without a line feed is taken as a line.
constexpr size_t kLongestLine = 1024;

/// Hands `onPiece` what the inputs deliver, cut after each line feed, until all have ended or the thread is stopped.
void readPieces(std::span<Socket::Connection> inputs, const std::function<void(std::string &)> &onPiece) {
  for (Socket::Connection &input : inputs) input.setBlocking(false);
  while (std::ranges::any_of(inputs, &Socket::Connection::connected)) {
    std::vector<pollfd> watched;
    for (const Socket::Connection &input : inputs) watched.push_back({input.getSocket(), POLLIN, 0});
    if (pollUnlessStopped(watched, -1) < 0) return;
    for (Socket::Connection &input : inputs) {
      if (input) input.spool();
      for (Socket::Buffer &pieces = input.Received(); pieces.size(); pieces.get().clear()) onPiece(pieces.get());
    }
  }
}

struct LogLine {
  std::string level, program, pid, source, stream, message;
};

std::optional<LogLine> parseLine(std::string_view text) {
  constexpr std::pair<std::string LogLine::*, size_t> kFieldEnds[] = {{&LogLine::level, 9},
                                                                      {&LogLine::program, 40},
                                                                      {&LogLine::pid, 60},
                                                                      {&LogLine::source, 180},
                                                                      {&LogLine::stream, 380}};
  text.remove_suffix(1);
  LogLine line;
  size_t start = 0;
  for (const auto &[field, latestEnd] : kFieldEnds) {
    const size_t end = text.find('|', start);
    if (end > latestEnd) return std::nullopt;
    line.*field = text.substr(start, end - start);
    if (std::ranges::any_of(line.*field, [](unsigned char c) { return c == 0 || c >= 0x80; })) return std::nullopt;
    start = end + 1;
  }
  line.message = text.substr(start);
  return line;
}

class LinePrinter {
public:
  explicit LinePrinter(bool colour) {
    constexpr std::pair<const char *, const char *> kDefaults[] = {
        {"END", "\033[0m"},       {"STREAM", "\033[0m"},   {"TIME", "\033[2m"},      {"CONF", "\033[0;1;37m"},
        {"FAIL", "\033[0;1;31m"}, {"ERROR", "\033[0;31m"}, {"WARN", "\033[0;1;33m"}, {"INFO", "\033[0;36m"}};
    colour = colour || getEnv("VESK_COLOR");
    for (const auto &[use, fallback] : kDefaults)
      colours[use] = colour ? getEnv(formatString("VESK_COLOR_%s", use).c_str()).value_or(fallback) : "";
  }

  std::string format(const LogLine &line) const {
    std::string text = systemd ? priorityOf(line.level) : timeStamp();
    const std::string stream = line.stream.empty() ? "" : colours.at("STREAM") + line.stream + colours.at("TIME");
    if (!line.program.empty() && !line.pid.empty())
      text += line.program + (stream.empty() ? "" : ":") + stream + " (" + line.pid + ") ";
    else if (!stream.empty())
      text += stream + ' ';
    const bool ownColour = colours.contains(line.level) && line.level != "STREAM" && line.level != "TIME";
    text += colours.at(ownColour ? line.level : "END") + line.level + ": " + line.message + colours.at("END");
    if (!line.source.empty()) text += " (" + line.source + ") ";
    return text + '\n';
  }

private:
  static std::string priorityOf(std::string_view level) {
    constexpr std::pair<std::string_view, const char *> kPriorities[] = {
        {"CONF", "<5>"},     {"FAIL", "<0>"},    {"ERROR", "<1>"},  {"WARN", "<2>"},    {"INFO", "<5>"},
        {"VERYHIGH", "<7>"}, {"EXTREME", "<7>"}, {"INSANE", "<7>"}, {"DONTEVEN", "<7>"}};
    for (const auto &[name, prefix] : kPriorities) {
      if (name == level) return prefix;
    }
    return "";
  }

  std::string timeStamp() const {
    const std::tm now = localTime(epoch());
    char text[32];
    std::strftime(text, sizeof text, "[%F %H:%M:%S] ", &now);
    return colours.at("TIME") + text;
  }

  std::map<std::string, std::string> colours;
  bool systemd = getEnv("VESK_LOG_SYSTEMD").has_value();
};

} // namespace

int startConverted(const std::deque<std::string> &args, Socket::Connection &connection) {
  std::deque<std::string> command = args;
  command.push_front(getMyPath() + "VeskUtilLog");
  int in = -1, out = STDOUT_FILENO, err = STDERR_FILENO;
  const int pid = Procs::StartPiped(command, &in, &out, &err);
  if (!pid) {
    VESK_LOG(Fail, "Failed to spawn child process for log handling!");
    return -1;
  }
  connection.open(in);
  return pid;
}

void logConverter(int firstInput, int secondInput, int output, const std::string &programName, int pid) {
  std::array inputs{Socket::Connection(-1, firstInput), Socket::Connection(-1, secondInput)};
  Socket::Connection out(fcntl(output, F_DUPFD_CLOEXEC, 0));
  readPieces(inputs, [&](std::string &piece) {
    std::erase_if(piece, [](char c) { return c == '\r' || c == '\n'; });
    out.SendNow(formatString("INFO|%s|%d||%s|%s\n", programName.c_str(), pid, streamName, piece.c_str()));
  });
}

void logParser(int input, int output, bool colour, const LogCallback &callback) {
  const LinePrinter printer(colour);
  Socket::Connection in(-1, input);
  Socket::Connection out(output);
  std::string collected;
  readPieces({&in, 1}, [&](const std::string &piece) {
    collected += piece;
    if (collected.size() <= kLongestLine && !collected.ends_with('\n')) return;
    const auto line = parseLine(std::exchange(collected, {}));
    if (!line) return;
    if (callback)
      callback(line->level, line->message, line->stream, leadingInteger(line->pid), line->program, line->source);
    out.SendNow(printer.format(*line));
  });
}

} // namespace Util
