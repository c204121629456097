// What the HLS playlist functions are told about a request.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Comms {
class Users;
}
namespace KXSC {
class Meta;
class Fragments;
class Keys;
} // namespace KXSC

namespace HLS {

/// Fragments are cut into parts of this length; the last part of a finished one holds the rest.
inline constexpr uint32_t kPartMs = 500;

/// An output's viewer records by track. Only the track numbers are used.
using SelectedTracks = std::map<size_t, Comms::Users>;

/// The media playlist that is being written.
struct TrackData {
  bool isLive = false;
  bool markIndependent = false; ///< Marks the parts that start on a key.
  bool noLLHLS = false;         ///< No parts, hints, reports or blocking.
  std::string segmentExt;       ///< With its dot.
  std::string encryptionMethod; ///< Empty for clear media.
  std::string token;            ///< Percent-encoded into every URI; empty for none.
  size_t timingTrack = 0;       ///< Its fragments are the segments.
  size_t requestTrack = 0;      ///< Its live edge bounds the playlist too.
  uint32_t targetDuration = 1;  ///< In seconds.
  uint64_t initialMsn = 0;      ///< A live list starts here at the earliest.
  uint64_t listLimit = 0;       ///< The most segments to list; 0 for all.
  std::string urlPrefix;
  uint64_t systemBoot = 0;   ///< The Unix time, in ms, at which the boot clock read 0.
  uint64_t bootMsOffset = 0; ///< From media time to the boot clock.
};

/// The client's delivery directives, each empty when absent.
struct HlsSpecData {
  std::string hlsSkip;
  std::string hlsMsn;
  std::string hlsPart;
};

/// The master playlist that is being written.
struct MasterData {
  bool noLLHLS = false;
  bool muxSingleAudio = false; ///< A lone audio track goes into the video's media playlists.
  size_t mainTrack = 0;        ///< Other video tracks must have its key times.
  std::string userAgent;
  std::string token; ///< Percent-encoded into every URI; empty for none.
};

} // namespace HLS
