// What Opus data (RFC 6716, RFC 7845) tells without being decoded.
#pragma once

#include <cstdint>
#include <string>

namespace Opus {

/// `header` is at least the first 12 bytes of an identification header.
uint16_t getPreSkip(const char *header);

/// The playing time in whole ms, rounded down. Reads one byte, and a second when the low two bits of the first are set.
uint32_t Opus_getDuration(const char *packet);

std::string Opus_prettyPacket(const char *packet, int length);

} // namespace Opus
