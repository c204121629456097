// Failures as values.
#pragma once

#include <string>
#include <string_view>

namespace Renda {

/// True when something failed; the default value is success.
class Error {
public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  explicit operator bool() const { return !message_.empty(); }
  const std::string &message() const { return message_; }
  /// "`what`: message"; success stays success.
  Error wrapped(std::string_view what) const { return *this ? Error(std::string(what) + ": " + message_) : Error(); }

private:
  std::string message_;
};

/// The system's text for the current `errno`.
Error systemError();

/// `value` counts only without an `error`.
template <typename Value>
struct Result {
  Result(Value value) : value(std::move(value)) {}
  Result(Error error) : error(std::move(error)) {}

  Value value{};
  Error error;
};

} // namespace Renda
