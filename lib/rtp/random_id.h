// Identifiers that differ between processes, and leave the host's `rand` alone.
#pragma once

#include "base/util.h"

namespace RTP {

/// Below 2^31.
inline uint32_t randomId() {
  uint32_t id = 0;
  Util::getRandomBytes(&id, sizeof id);
  return id >> 1;
}

} // namespace RTP
