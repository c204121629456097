// How far a live stream may be played, and waiting for it to get further. Times are in ms.
// A wait ends early when the thread is stopped.
#pragma once

#include "hls/playlist_data.h"

namespace HLS {

/// A track's live edge: its last time, but no later than the clock less the largest keep-away of
/// the selected tracks. `base` is the Unix time of media time 0.
uint64_t getLastms(const KXSC::Meta &meta, const SelectedTracks &tracks, size_t track, uint64_t base);

/// The earlier of the live edges of a playlist's two tracks.
uint64_t liveEdge(const KXSC::Meta &meta, const SelectedTracks &tracks, const TrackData &trackData);

/// How far the live edge is into a fragment; 0 for one that is not there.
uint64_t getLastFragDur(const KXSC::Meta &meta, const SelectedTracks &tracks, const TrackData &trackData,
                        uint64_t fragment, const KXSC::Fragments &fragments, const KXSC::Keys &keys);

/// Waits for the part that the client names. Gives 0 to answer now, or the HTTP status to refuse
/// with: 400 for impossible directives, 503 when the part did not come within four target durations.
int blockPlaylistReload(const KXSC::Meta &meta, const SelectedTracks &tracks, const TrackData &trackData,
                        const HlsSpecData &specData, const KXSC::Fragments &fragments, const KXSC::Keys &keys);

/// The track that `mTrack` names, if it is a valid one; otherwise `fallback`.
size_t getTimingTrackId(const KXSC::Meta &meta, const std::string &mTrack, size_t fallback);

/// The end time of a part, after waiting (under 30 s) for both tracks to get past it.
uint64_t getPartTargetTime(const KXSC::Meta &meta, uint32_t track, uint32_t timingTrack, uint64_t fragmentStart,
                           uint64_t fragment, uint32_t part);

} // namespace HLS
