// The texts of HLS playlists, made from a stream's metadata.
#pragma once

#include "stream/kxsc_meta.h"

namespace Vesk {

/// One variant for each of the video tracks, paired with the first audio track. `query` follows every URI.
/// Empty when there is neither video nor audio.
std::string masterPlaylist(const KXSC::Meta &meta, const std::set<size_t> &tracks, const std::string &query);

/// The track at whose fragments the segments of `track` are cut: itself for video and audio, else the main track.
size_t timingTrack(const KXSC::Meta &meta, size_t track);

struct PlaylistOptions {
  std::string streamName;
  /// Around every segment URI.
  std::string uriPrefix, uriSuffix;
  /// The most entries of a live playlist; 0 for no limit.
  uint64_t listLimit = 0;
};

std::string mediaPlaylist(const KXSC::Meta &meta, size_t track, const PlaylistOptions &options);

} // namespace Vesk
