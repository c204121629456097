/*
 * Turns a host's options into the values a service is built from. The constructor folds the keys'
 * case, finds the setting each key names, checks and normalises its value, and then adds presets
 * and looks for missing required settings. The readers below it only look into the finished map,
 * so an object that exists has passed these checks.
 */
#include "core/settings.h"

#include "util/encoding.h"
#include "util/text.h"

namespace Cloud {

namespace {

[[noreturn]] void reject(std::string reason) {
  throw configError("failed to deserialize config").causedBy(std::move(reason));
}

// Shows the value in the text. Only switches and numbers get here, so a secret does not.
[[noreturn]] void rejectValue(const std::string &key, const std::string &value, const char *reason) {
  reject("parse config '" + key + "' with value '" + value + "' failed for " + reason);
}

// The key comes in lower case and is compared exactly, so names and aliases in a table must be in
// lower case to be found.
const Setting *findSetting(std::span<const Setting> table, std::string_view key) {
  static constexpr Setting kRoot{"root"};
  for (const Setting &setting : table) {
    if (setting.name == key) return &setting;
    for (const std::string_view alias : split(setting.aliases, ' '))
      if (alias == key) return &setting;
  }
  return key == kRoot.name ? &kRoot : nullptr;
}

std::string switchValue(const std::string &key, const std::string &value) {
  const std::string word = lowerCased(value);
  // "True" and "ON" both become "on", the one spelling that `Settings::on` accepts.
  if (word == "true" || word == "on") return "on";
  if (word == "false" || word == "off") return "off";
  rejectValue(key, value, "\"invalid bool value\"");
}

std::string numberValue(const std::string &key, const std::string &value) {
  // One plus sign is dropped: "+42" is kept as "42".
  const std::string digits = value.substr(value.starts_with('+') ? 1 : 0);
  if (parseDecimal(digits)) return digits;
  const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == digits.npos;
  rejectValue(key, value, allDigits ? "a value too large" : "an invalid digit");
}

std::string convert(Setting::Type type, const std::string &key, const std::string &value) {
  switch (type) {
  case Setting::Switch: return switchValue(key, value);
  case Setting::Number: return numberValue(key, value);
  case Setting::Map: reject("invalid type: string " + jsonString(value) + ", expected a map");
  default: return value;
  }
}

} // namespace

Settings::Settings(std::span<const Setting> table, const Options &options) {
  // Keys that differ only in letter case are one key.
  std::map<std::string, const Options::value_type *> folded;
  // Of "Root" and "root" the latter wins: capitals sort first in `options`, and the later entry
  // overwrites.
  for (const auto &option : options) folded[unicodeLower(option.first)] = &option;

  for (const auto &[key, option] : folded) {
    const Setting *setting = findSetting(table, key);
    if (!setting) continue;
    // Catches a name given together with its alias. Presets are not in the map yet, so they cannot
    // clash here.
    if (has(setting->name)) reject("duplicate field `" + std::string(setting->name) + "`");
    values_.emplace(setting->name, convert(setting->type, option->first, option->second));
    if (setting->type == Setting::Secret) secrets_.push_back(option->second);
  }
  for (const Setting &setting : table) {
    // `emplace` leaves a given value alone. A preset skips `convert`, so a switch's must be
    // written "on" or "off". Coming before the next check, it also satisfies a required setting.
    if (!setting.preset.empty()) values_.emplace(setting.name, setting.preset);
    if (setting.type == Setting::Required && !has(setting.name))
      reject("missing field `" + std::string(setting.name) + "`");
  }
}

std::string Settings::text(std::string_view name, std::string_view fallback) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::string(fallback) : found->second;
}

std::string Settings::require(std::string_view name, std::string_view message) const {
  if (!has(name)) throw configError(message.empty() ? std::string(name) + " is empty" : std::string(message));
  return text(name);
}

std::optional<uint64_t> Settings::number(std::string_view name) const { return parseDecimal(text(name)); }

} // namespace Cloud
