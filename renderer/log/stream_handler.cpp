/*
 * Queues finished lines and writes them from a thread that starts with the first line. `Output`
 * formats on the caller's thread and adds to the queue; the writer thread and `Flush` both empty
 * it through `writeNextLine`. One condition variable serves callers waiting for room and the
 * writer waiting for lines, hence `notify_all`.
 */
#include "log/stream_handler.h"

#include <cstdio>

namespace Renda::log {
namespace {

Error writeToStandardOutput(std::string_view bytes) {
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
  return written ? Error() : systemError();
}

} // namespace

StreamHandler::StreamHandler(Level level, std::shared_ptr<const Formatter> formatter)
    : formatter(std::move(formatter)), level(level), out{writeToStandardOutput} {}

void StreamHandler::Close() {
  std::unique_lock lock(queueMu);
  closed = true;
  // Moved out under the lock, so that a later `Close` finds nothing to join. The join comes after
  // unlocking, because the writer needs the mutex to empty the queue.
  std::thread task = std::move(writerTask);
  lock.unlock();
  changed.notify_all();
  if (task.joinable()) task.join();
}

void StreamHandler::Flush() {
  // The bound lets it end even while other threads keep adding lines.
  for (size_t count = 0; count < kCapacity && writeNextLine();) ++count;
}

void StreamHandler::Output(Level lineLevel, const RunContext *context, std::string_view format, Arguments arguments) {
  if (lineLevel < level) return;
  std::string line = Format(lineLevel, context, substitute(format, arguments));
  std::unique_lock lock(queueMu);
  changed.wait(lock, [&] { return closed || ch.size() < kCapacity; });
  if (closed) return;
  ch.push_back(std::move(line));
  if (!writerTask.joinable()) {
    writerTask = std::thread([this] {
      while (awaitLine()) writeNextLine();
    });
  }
  changed.notify_all();
}

void StreamHandler::RegisterOutput(Writer writer) {
  const std::lock_guard lock(outMu);
  out.push_back(std::move(writer));
}

void StreamHandler::SetOutput(Writer writer) {
  const std::lock_guard lock(outMu);
  out = {std::move(writer)};
}

Result<size_t> StreamHandler::Write(std::string_view bytes) {
  const std::lock_guard lock(outMu);
  for (const Writer &writer : out)
    if (Error error = writer(bytes)) return error;
  return bytes.size();
}

bool StreamHandler::awaitLine() {
  std::unique_lock lock(queueMu);
  changed.wait(lock, [&] { return closed || !ch.empty(); });
  // False only once the handler is closed and the queue is empty, so lines queued before `Close`
  // are still written.
  return !ch.empty();
}

bool StreamHandler::writeNextLine() {
  const std::lock_guard writing(outMu);
  std::unique_lock lock(queueMu);
  if (ch.empty()) return false;
  const std::string line = std::move(ch.front());
  ch.pop_front();
  // Callers can add lines during a slow write. `outMu` stays held, and `Write` locks it again on
  // this thread, which is why it is recursive.
  lock.unlock();
  changed.notify_all();
  if (const Error error = Write(line).error) writeToStandardOutput("stream hanlder output fail: " + error.message());
  return true;
}

std::shared_ptr<StreamHandler> NewStreamHandler(Level level) {
  return std::make_shared<StreamHandler>(level, std::make_shared<StreamFormatter>(true));
}

} // namespace Renda::log
