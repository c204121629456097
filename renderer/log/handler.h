// Where log lines go.
#pragma once

#include "log/formatter.h"

#include <functional>
#include <memory>

namespace Renda::log {

/// Takes all of the bytes, or fails.
using Writer = std::function<Error(std::string_view bytes)>;

class Handler {
public:
  virtual ~Handler() = default;
  /// Returns once every earlier line is written. Later lines are dropped.
  virtual void Close() = 0;
  virtual void Flush() = 0;
  virtual void Output(Level level, const RunContext *context, std::string_view format, Arguments arguments) = 0;
  /// Adds a writer behind the present ones. A line stops at the first writer that fails.
  virtual void RegisterOutput(Writer writer) = 0;
  virtual void SetLevel(Level level) = 0;
  virtual void SetOutput(Writer writer) = 0;
  /// Straight to the writers, unformatted and ahead of queued lines.
  virtual Result<size_t> Write(std::string_view bytes) = 0;
};

} // namespace Renda::log
