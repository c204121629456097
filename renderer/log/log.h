// The renderer's log. Formats are those of `substitute`; Fatal and Panic are only levels and end nothing.
#pragma once

#include "log/handler.h"

#include <array>
#include <shared_mutex>
#include <vector>

namespace Renda::log {

/// Hands each line to all of its handlers.
class Logger {
public:
  using Handlers = std::vector<std::shared_ptr<Handler>>;

  // Without handlers, lines are accepted and go nowhere.
  explicit Logger(Handlers handlers = {}) : handlers(std::move(handlers)) {}

  void RegisterHandler(const Handlers &more);
  // Lets go of the handlers without calling their `Close`; one that is also held elsewhere lives
  // on.
  void ClearHandler();
  void SetLevel(Level level);
  void Flush();
  // The handlers stay registered, so later lines still reach them, and it is up to each handler to
  // drop them.
  void Close();

  void Trace(std::string_view format, const auto &...values) { emit(Level::Trace, nullptr, format, values...); }
  void Debug(std::string_view format, const auto &...values) { emit(Level::Debug, nullptr, format, values...); }
  void Info(std::string_view format, const auto &...values) { emit(Level::Info, nullptr, format, values...); }
  void Warn(std::string_view format, const auto &...values) { emit(Level::Warn, nullptr, format, values...); }
  void Error(std::string_view format, const auto &...values) { emit(Level::Error, nullptr, format, values...); }
  void Fatal(std::string_view format, const auto &...values) { emit(Level::Fatal, nullptr, format, values...); }
  void Panic(std::string_view format, const auto &...values) { emit(Level::Panic, nullptr, format, values...); }

  // The context is passed on by pointer and must last for the call. The plain functions above pass
  // null instead, which leaves the log id out of the line.
  void CtxTrace(const RunContext &ctx, std::string_view format, const auto &...values) {
    emit(Level::Trace, &ctx, format, values...);
  }
  void CtxDebug(const RunContext &ctx, std::string_view format, const auto &...values) {
    emit(Level::Debug, &ctx, format, values...);
  }
  void CtxInfo(const RunContext &ctx, std::string_view format, const auto &...values) {
    emit(Level::Info, &ctx, format, values...);
  }
  void CtxWarn(const RunContext &ctx, std::string_view format, const auto &...values) {
    emit(Level::Warn, &ctx, format, values...);
  }
  void CtxError(const RunContext &ctx, std::string_view format, const auto &...values) {
    emit(Level::Error, &ctx, format, values...);
  }
  void CtxFatal(const RunContext &ctx, std::string_view format, const auto &...values) {
    emit(Level::Fatal, &ctx, format, values...);
  }
  void CtxPanic(const RunContext &ctx, std::string_view format, const auto &...values) {
    emit(Level::Panic, &ctx, format, values...);
  }

private:
  // Wraps the values in an array on the stack. The arguments refer to the caller's texts instead
  // of copying them, so a handler has to make its line before `Output` returns and may not queue
  // the arguments themselves.
  void emit(Level level, const RunContext *ctx, std::string_view format, const auto &...values) {
    const std::array<Argument, sizeof...(values)> arguments{Argument(values)...};
    output(level, ctx, format, arguments);
  }
  void output(Level level, const RunContext *ctx, std::string_view format, Arguments arguments);
  void forEachHandler(const std::function<void(Handler &)> &operation);

  // Guards the list of handlers only; what a handler does inside is for its own locks to protect.
  std::shared_mutex mu;
  Handlers handlers;
};

/// Writes lines from Info upwards to standard output.
const std::shared_ptr<Handler> &defaultHandler();
// Made on first use, with the default handler as its first.
Logger &defaultLogger();

// The `auto` parameters make these functions templates, which a header may define in many
// translation units; the two at the end have none and need `inline`.
void Debug(std::string_view format, const auto &...values) { defaultLogger().Debug(format, values...); }
void Info(std::string_view format, const auto &...values) { defaultLogger().Info(format, values...); }
void Error(std::string_view format, const auto &...values) { defaultLogger().Error(format, values...); }
void Fatal(std::string_view format, const auto &...values) { defaultLogger().Fatal(format, values...); }
void CtxDebug(const RunContext &ctx, std::string_view format, const auto &...values) {
  defaultLogger().CtxDebug(ctx, format, values...);
}
void CtxWarn(const RunContext &ctx, std::string_view format, const auto &...values) {
  defaultLogger().CtxWarn(ctx, format, values...);
}
void CtxError(const RunContext &ctx, std::string_view format, const auto &...values) {
  defaultLogger().CtxError(ctx, format, values...);
}
// Reaches the default handler alone: handlers added to the default logger keep their own level.
// `Close`, in contrast, goes to all handlers of that logger.
inline void SetLevel(Level level) { defaultHandler()->SetLevel(level); }
inline void Close() { defaultLogger().Close(); }

} // namespace Renda::log
