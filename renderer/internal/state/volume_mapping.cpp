#include "state/volume_mapping.h"

#include <algorithm>
#include <cmath>

namespace Renda::state {

MappedVolume mapVolumeRequest(int currentVolume, const volumeMapping &current, const std::string &controller,
                              int requested, double scale) {
  if (scale <= 1) return {requested, {}};
  const bool continued = current.active && current.controller == controller;
  const int step = requested - (continued ? current.raw : currentVolume);
  const double applied = std::clamp((continued ? current.applied : currentVolume) + step * scale, 0.0, 100.0);
  return {static_cast<int>(std::lround(applied)), {true, controller, requested, applied}};
}

} // namespace Renda::state
