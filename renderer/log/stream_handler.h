// The handler that queues lines and writes them on a thread of its own, so that callers do not wait for a terminal.
#pragma once

#include "log/handler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Renda::log {

class StreamHandler final : public Handler {
public:
  /// With this many lines queued, callers wait.
  static constexpr size_t kCapacity = 8192;

  /// Writes to standard output.
  StreamHandler(Level level, std::shared_ptr<const Formatter> formatter);
  ~StreamHandler() override { Close(); }

  void Close() override;
  void Flush() override;
  void Output(Level level, const RunContext *context, std::string_view format, Arguments arguments) override;
  void RegisterOutput(Writer writer) override;
  void SetLevel(Level lowest) override { level = lowest; }
  void SetOutput(Writer writer) override;
  Result<size_t> Write(std::string_view bytes) override;
  std::string Format(Level lineLevel, const RunContext *context, std::string_view message) const {
    return formatter->Format(lineLevel, context, message);
  }

private:
  bool awaitLine();
  bool writeNextLine();

  const std::shared_ptr<const Formatter> formatter;
  std::atomic<Level> level;

  /// Taken before `queueMu`, and held from taking a line until it is written, which keeps the lines in order.
  std::recursive_mutex outMu;
  std::vector<Writer> out;

  std::mutex queueMu;
  std::condition_variable changed;
  std::deque<std::string> ch;
  bool closed = false;
  std::thread writerTask;
};

/// A handler of coloured lines.
std::shared_ptr<StreamHandler> NewStreamHandler(Level level);

} // namespace Renda::log
