#include "config/config.h"

#include "common/text.h"

#include <cstdlib>

namespace Renda::config {
namespace {

std::optional<bool> parseBoolean(std::string_view text) {
  for (const char *word : {"1", "t", "T", "TRUE", "true", "True"})
    if (text == word) return true;
  for (const char *word : {"0", "f", "F", "FALSE", "false", "False"})
    if (text == word) return false;
  return std::nullopt;
}

template <typename Value>
Value envVar(const char *key, Value fallback) {
  const char *text = std::getenv(key);
  if (!text || !*text) return fallback;
  if constexpr (std::is_same_v<Value, bool>)
    return parseBoolean(text).value_or(fallback);
  else if constexpr (std::is_integral_v<Value>)
    return parseNumber<Value>(text).value_or(fallback);
  else
    return text;
}

std::string defaultUUIDPath() {
  std::string home = envVar<std::string>("HOME", "");
  if (!home.empty() && !home.ends_with('/')) home += '/';
  return home + ".local/renda/dmr_uuid.txt";
}

Config validate(Config cfg) {
  if (cfg.HTTPPort < 1 || cfg.HTTPPort > 65535) cfg.HTTPPort = Config().HTTPPort;
  return cfg;
}

} // namespace

Config Load() {
  const Config defaults;
  return validate({.UUIDPath = envVar("DMR_UUID_PATH", defaultUUIDPath()),
                   .AllowSessionPreempt = envVar("DMR_ALLOW_PREEMPT", defaults.AllowSessionPreempt),
                   .LinkSystemOutputVolume = envVar("DMR_LINK_SYSTEM_VOLUME", defaults.LinkSystemOutputVolume),
                   .HTTPPort = envVar("DMR_HTTP_PORT", defaults.HTTPPort),
                   .AdvertiseIP = envVar("DMR_ADVERTISE_IP", defaults.AdvertiseIP),
                   .PlayerFullscreen = envVar("DMR_PLAYER_FULLSCREEN", defaults.PlayerFullscreen),
                   .PluginPath = envVar("DMR_PLUGIN_PATH", defaults.PluginPath)});
}

} // namespace Renda::config
