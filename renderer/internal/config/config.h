// The renderer's settings, from the DMR_ environment variables.
#pragma once

#include <cstdint>
#include <string>

namespace Renda::config {

struct Config {
  std::string UUIDPath;
  /// A command from another controller takes the session over, instead of being refused.
  bool AllowSessionPreempt = true;
  /// Volume and mute also drive the system's output.
  bool LinkSystemOutputVolume = false;
  int64_t HTTPPort = 8200;
  /// Empty to have one chosen.
  std::string AdvertiseIP;
  bool PlayerFullscreen = false;
  std::string PluginPath;
};

/// A variable that is unset, empty or malformed silently leaves its default.
Config Load();

} // namespace Renda::config
