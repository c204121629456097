// The headers of one track as fragmented MP4 in the Common Media Application Format.
//
// A fragment is the "moof" of a range of time, then an 8-byte "mdat" header, then the bytes of the range's parts in
// order; the caller writes the last two. A range holds the parts that start in [startTime, endTime). Times are in
// milliseconds, and the track id is the track's index plus one.
#pragma once

#include <cstdint>
#include <string>

namespace KXSC {
class Meta;
}

namespace CMAF {

/// From the boot clock to Unix time, as it was when the library was loaded.
extern const uint64_t unixBootDiff;

/// The initialisation segment: "ftyp", "moov" and, for video on demand, a "sidx" of all fragments.
std::string trackHeader(const KXSC::Meta &meta, size_t track, bool = false);

/// The "moof" of a range. Video on demand counts time from its first packet; a live stream keeps its own times, or
/// with `utcTime` gives Unix time.
std::string keyHeader(const KXSC::Meta &meta, size_t track, uint64_t startTime, uint64_t endTime,
                      uint64_t sequenceNumber, bool = false, bool utcTime = false);

/// The size of the "moof" of a range, or of one of the track's fragments.
size_t keyHeaderSize(const KXSC::Meta &meta, size_t track, uint64_t startTime, uint64_t endTime);
size_t keyHeaderSize(const KXSC::Meta &meta, size_t track, size_t fragment);

/// The size of a range's media.
size_t payloadSize(const KXSC::Meta &meta, size_t track, uint64_t startTime, uint64_t endTime);

} // namespace CMAF
