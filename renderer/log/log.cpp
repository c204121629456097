/*
 * Passes lines and settings on to a changeable list of handlers. `forEachHandler` holds the mutex
 * shared, so several threads can log at once, while a change to the list waits for them.
 */
#include "log/log.h"

#include "log/stream_handler.h"

namespace Renda::log {

void Logger::RegisterHandler(const Handlers &more) {
  const std::lock_guard lock(mu);
  handlers.insert(handlers.end(), more.begin(), more.end());
}

void Logger::ClearHandler() {
  const std::lock_guard lock(mu);
  handlers.clear();
}

void Logger::SetLevel(Level level) {
  forEachHandler([&](Handler &handler) { handler.SetLevel(level); });
}

void Logger::Flush() { forEachHandler(&Handler::Flush); }
void Logger::Close() { forEachHandler(&Handler::Close); }

void Logger::output(Level level, const RunContext *ctx, std::string_view format, Arguments arguments) {
  forEachHandler([&](Handler &handler) { handler.Output(level, ctx, format, arguments); });
}

// The lock is held while the handlers work, so an operation must not register or clear handlers of
// the same logger: that would wait for itself.
void Logger::forEachHandler(const std::function<void(Handler &)> &operation) {
  const std::shared_lock lock(mu);
  for (const auto &handler : handlers) operation(*handler);
}

const std::shared_ptr<Handler> &defaultHandler() {
  static const std::shared_ptr<Handler> handler = NewStreamHandler(Level::Info);
  return handler;
}

Logger &defaultLogger() {
  static Logger logger({defaultHandler()});
  return logger;
}

} // namespace Renda::log
