// What a log line looks like.
#pragma once

#include "common/context.h"
#include "common/error.h"

#include <functional>
#include <span>

namespace Renda::log {

enum class Level : uint32_t { Trace, Debug, Info, Warn, Error, Fatal, Panic };

/// Empty for an unknown level.
std::string_view String(Level level);
/// An index into the 256-colour palette; 0 for an unknown level.
int Color(Level level);

/// A text that is made only for a line that is written, and that has hidden the secrets of its URLs itself: a document
/// whose parser knows better where they are than a search through its bytes.
struct Filtered {
  std::function<std::string()> make;
};

/// A value for a log line. It refers to a text that it is made from.
class Argument {
public:
  /// A longer text is cut, or a peer could fill the queue with lines of a megabyte each.
  static constexpr size_t kLongest = 8192;

  Argument(std::string_view text) : text_(text) {}
  Argument(const Error &error) : text_(error.message()) {}
  Argument(int64_t number) : number_(number), isNumber_(true) {}
  Argument(const Filtered &filtered) : filtered_(&filtered) {}

  /// Much of what is logged comes from the network, so URLs lose their secrets and control characters are escaped.
  std::string text() const;

private:
  std::string_view text_;
  int64_t number_ = 0;
  bool isNumber_ = false;
  const Filtered *filtered_ = nullptr;
};

using Arguments = std::span<const Argument>;

/// Puts the arguments, in turn, in place of the conversions ("%s", "%d", "%v", "%+v"); "%%" is a per-cent sign.
std::string substitute(std::string_view format, Arguments arguments);

class Formatter {
public:
  virtual ~Formatter() = default;
  /// The whole line around a finished message. `context` may be null.
  virtual std::string Format(Level level, const RunContext *context, std::string_view message) const = 0;
};

/// "2025-03-01T14:05:09+01:00 [INFO] log-id message"
class StreamFormatter : public Formatter {
public:
  explicit StreamFormatter(bool color) : color(color) {}
  std::string Format(Level level, const RunContext *context, std::string_view message) const override;

private:
  bool color;
};

} // namespace Renda::log
