// The ways in which a WebRTC session may deal with loss, as the bits of a `lossPrevention` set.
#pragma once

#include <cstdint>

namespace RTP {

enum LossPrevention : uint8_t { kNack = 2, kUlpFec = 4 };

} // namespace RTP
