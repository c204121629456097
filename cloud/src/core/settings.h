// A scheme's table of option keys, and a host's options matched against it.
#pragma once

#include "core/error.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace Cloud {

/// Keys as the host wrote them; no value is empty.
using Options = std::map<std::string, std::string>;

struct Setting {
  enum Type {
    Text,
    /// A text that is kept out of error texts.
    Secret,
    /// A text that must be given.
    Required,
    Switch,
    Number,
    /// No option can fill it.
    Map,
  };

  std::string_view name;
  Type type = Text;
  /// Other names, separated by blanks.
  std::string_view aliases = {};
  /// The value when no option gives one.
  std::string_view preset = {};
};

/// Settings are read by their canonical names. Every scheme has `root` without listing it.
class Settings {
public:
  /// Ignores keys that name no setting; throws for a setting given twice, a bad value or a missing required one.
  Settings(std::span<const Setting> table, const Options &options);

  bool has(std::string_view name) const { return values_.contains(name); }
  std::string text(std::string_view name, std::string_view fallback = "") const;
  /// Throws ConfigInvalid with `message`, by default "NAME is empty", unless the setting is given.
  std::string require(std::string_view name, std::string_view message = {}) const;
  bool on(std::string_view name) const { return text(name) == "on"; }
  std::optional<uint64_t> number(std::string_view name) const;

  const std::vector<std::string> &secrets() const { return secrets_; }

private:
  std::map<std::string, std::string, std::less<>> values_;
  std::vector<std::string> secrets_;
};

inline Error configError(std::string message) { return {ErrorKind::ConfigInvalid, std::move(message)}; }

} // namespace Cloud
