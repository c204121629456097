// The master playlist of the selected tracks: a variant for each video track (without video, for
// each audio track), and the renditions that go with them. `addMasterManifest` writes it all; the
// other functions are its pieces. Rates are in bytes per second unless they say otherwise.
#pragma once

#include "hls/playlist_data.h"

#include <iosfwd>
#include <set>
#include <string_view>

namespace HLS {

using TrackSet = std::set<size_t>;
/// The video tracks by group id: `groupIdPrefix` and their picture size.
using VideoGroups = std::multimap<std::string, size_t>;

inline constexpr std::string_view groupIdPrefix = "vid-";

/// Replaces what `out` holds.
void addMasterManifest(std::stringstream &out, const KXSC::Meta &meta, const SelectedTracks &tracks,
                       const MasterData &masterData);

void sortTracks(const KXSC::Meta &meta, const SelectedTracks &tracks, std::stringstream &scratch, TrackSet &videoSet,
                TrackSet &audioSet, TrackSet &subtitleSet, VideoGroups &groups);
/// Replaces what `out` holds.
void getGroupId(std::stringstream &out, const KXSC::Meta &meta, size_t track);
/// The media sequence number at which a live client starts; 0 on demand.
uint64_t getInitFragment(const KXSC::Meta &meta, const MasterData &masterData);
/// How many fragments behind the end a low-latency client starts.
uint16_t getLiveLengthLimit(const MasterData &masterData);
/// Whether a track has the main track's key times; writes a comment when it has not.
bool checkFramesAlignment(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData, size_t track);

/// Replaces what `out` holds.
void addMasterBasicTags(std::stringstream &out);
void addExtXMediaTags(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData, size_t track,
                      const std::string &type, const std::string &groupId, uint64_t iMsn);
/// Only without audio, and only for tracks that share their picture size with another.
void addVidTags(std::ostream &out, std::stringstream &scratch, const KXSC::Meta &meta, const MasterData &masterData,
                const TrackSet &videoSet, const VideoGroups &groups, uint64_t iMsn, uint32_t audioCount);
/// Only beside video. Collects the tracks' codec strings, and gives their highest rate.
uint64_t addAudTags(std::ostream &out, std::set<std::string> &codecs, const KXSC::Meta &meta,
                    const MasterData &masterData, const TrackSet &audioSet, uint64_t iMsn, uint32_t videoCount);
/// Gives the tracks' highest rate.
uint64_t addSubTags(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData,
                    const TrackSet &subtitleSet, uint64_t iMsn);

void addVidInfStreamTags(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData,
                         const std::set<std::string> &codecs, const TrackSet &videoSet, const TrackSet &audioSet,
                         const VideoGroups &groups, uint64_t extraRate, uint64_t iMsn, uint32_t subtitleCount);
void addAudInfStreamTags(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData,
                         const TrackSet &audioSet, uint64_t iMsn);
void addInfMainTag(std::ostream &out);
/// `extraCodecs` has a comma in front of each.
void addInfCodecsTag(std::ostream &out, const KXSC::Meta &meta, size_t track, const std::string &extraCodecs);
void addInfResolFrameRate(std::ostream &out, const KXSC::Meta &meta, const std::string &resolution, size_t track);
/// Ends the variant's tag line.
void addInfBWidthTag(std::ostream &out, uint64_t bitsPerSecond);
/// The variant's URI line.
void addInfTrackTag(std::ostream &out, const MasterData &masterData, const TrackSet &audioSet, size_t track,
                    uint64_t iMsn, bool enabled, bool isVideo);

} // namespace HLS
