// Lets a controller whose volume steps are too fine move the volume faster than it asks.
#pragma once

#include <string>

namespace Renda::state {

struct volumeMapping {
  bool active = false;
  std::string controller;
  /// What the controller last asked for, and is shown.
  int raw = 0;
  /// What that came to, before rounding.
  double applied = 0;
};

struct MappedVolume {
  int volume;
  volumeMapping mapping;
};

/// Multiplies the step from the controller's last request by `scale`. A scale of 1 or less ends any mapping.
MappedVolume mapVolumeRequest(int currentVolume, const volumeMapping &current, const std::string &controller,
                              int requested, double scale);

} // namespace Renda::state
