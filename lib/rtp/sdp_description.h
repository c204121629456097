// Describes the tracks of a stream to an RTSP client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KXSC {
class Meta;
}

namespace SDP {

/// The "m=" line and the attributes of one track; empty for a codec that cannot be sent. The session's own lines are
/// the caller's.
std::string mediaDescription(const KXSC::Meta *meta, size_t track, uint64_t port);

} // namespace SDP
