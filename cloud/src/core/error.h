// The one exception of the storage layer, and the text a host is shown for it.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Cloud {

enum class ErrorKind {
  Unexpected,
  Unsupported,
  ConfigInvalid,
  NotFound,
  PermissionDenied,
  IsADirectory,
  NotADirectory,
  AlreadyExists,
  RateLimited,
  IsSameFile,
  ConditionNotMatch,
  RangeNotSatisfied,
  Conflict,
};

std::string_view nameOf(ErrorKind kind);

/// Built in one expression: `throw Error(ErrorKind::NotFound, "no such file").with("id", id);`
struct Error : std::exception {
  Error(ErrorKind kind, std::string message) : kind(kind), message(std::move(message)) {}

  Error &&with(std::string key, std::string value) &&;
  Error &&causedBy(std::string text) &&;
  /// Another try may succeed.
  Error &&temporarily() &&;

  /// "NotFound (permanent) at stat, context: { key: value } => message, source: source".
  /// URLs in it lose their user information and query.
  std::string text() const;
  const char *what() const noexcept override { return message.c_str(); }

  ErrorKind kind;
  bool temporary = false;
  std::string operation;
  std::vector<std::pair<std::string, std::string>> context;
  std::string message;
  std::string source;
};

/// "No such file or directory (os error 2)".
std::string osErrorText(int number);
/// Of the kind that the error number stands for.
Error osError(int number, std::string message);
Error cancelledError();

} // namespace Cloud
