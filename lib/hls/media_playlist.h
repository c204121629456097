// The media playlist of a track, whose segments are the fragments of the timing track.
//
// After `blockPlaylistReload`, a playlist is `populateFragmentData`, `addStartingMetaTags`,
// `addMediaFragments` and `addEndingTags`; the other functions are their pieces. The views that
// they take are those of the timing track.
#pragma once

#include "hls/playlist_data.h"

#include <iosfwd>

namespace HLS {

/// How far a playlist has been written. Times are in ms.
struct FragmentData {
  uint64_t firstFrag = 0;
  uint64_t lastFrag = 0;  ///< One past the last listed fragment.
  uint64_t msn = 0;       ///< The fragment that is being written.
  uint64_t startTime = 0; ///< Of that fragment; on demand, from the track's first time.
  uint64_t duration = 0;  ///< Of that fragment.
  uint64_t lastMs = 0;    ///< The live edge.
  uint64_t partCount = 0; ///< The full parts of the last fragment that had its parts listed.
};

/// Chooses the fragments to list.
void populateFragmentData(const KXSC::Meta &meta, const SelectedTracks &tracks, FragmentData &fragmentData,
                          const TrackData &trackData, const KXSC::Fragments &fragments, const KXSC::Keys &keys);
void addStartingMetaTags(std::ostream &out, FragmentData &fragmentData, const TrackData &trackData,
                         const HlsSpecData &specData);
/// Leaves `msn` at `lastFrag`, and the stream in fixed notation with three decimals.
void addMediaFragments(std::ostream &out, const KXSC::Meta &meta, FragmentData &fragmentData,
                       const TrackData &trackData, const KXSC::Fragments &fragments, const KXSC::Keys &keys);
void addEndingTags(std::ostream &out, const KXSC::Meta &meta, const SelectedTracks &tracks,
                   const FragmentData &fragmentData, const TrackData &trackData);

uint16_t calcManifestVersion(const std::string &skip);
/// How many seconds at the end of a playlist a delta update keeps.
uint32_t hlsSkipBoundary(uint32_t targetDuration);

void addMediaBasicTags(std::ostream &out, uint16_t version);
void addServerSupportTags(std::ostream &out, const TrackData &trackData);
void addInitTags(std::ostream &out, const TrackData &trackData);
void addEncriptionTags(std::ostream &out, const std::string &method);
/// Has its line break in front, and none behind.
void hlsManifestMediaEncriptionTags(const KXSC::Meta &meta, std::ostream &out, size_t track);
void addTargetDuration(std::ostream &out, uint32_t seconds);
void addMsnTag(std::ostream &out, uint64_t msn);
/// Moves `msn` past the segments that a delta update leaves out.
void addMediaSkipTag(std::ostream &out, FragmentData &fragmentData, const TrackData &trackData, uint16_t version);

void addDateTimeTag(std::ostream &out, const std::string &prefix, uint64_t unixMs);
void addFragmentTag(std::ostream &out, const FragmentData &fragmentData, const TrackData &trackData);
void addPartialTag(std::ostream &out, const KXSC::Meta &meta, const KXSC::Keys &keys, const FragmentData &fragmentData,
                   const TrackData &trackData, uint32_t part, uint32_t durationMs);
/// Only fragments near the live edge have their parts listed.
void addPartialFragmentTags(std::ostream &out, const KXSC::Meta &meta, FragmentData &fragmentData,
                            const TrackData &trackData, const KXSC::Keys &keys);
/// The parts of fragment `msn` and, unless it still grows, its segment.
void addMediaTags(std::ostream &out, const KXSC::Meta &meta, FragmentData &fragmentData, const TrackData &trackData,
                  const KXSC::Keys &keys);

void addPreloadHintTag(std::ostream &out, const FragmentData &fragmentData, const TrackData &trackData);
void addAltRenditionReports(std::ostream &out, const KXSC::Meta &meta, const SelectedTracks &tracks,
                            const FragmentData &fragmentData, const TrackData &trackData);
void addLiveEndingTags(std::ostream &out, const KXSC::Meta &meta, const SelectedTracks &tracks,
                       const FragmentData &fragmentData, const TrackData &trackData);
void addVodEndingTags(std::ostream &out);

} // namespace HLS
