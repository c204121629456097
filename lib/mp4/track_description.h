// What a "trak" box says about its track, apart from the samples.
#pragma once

#include "mp4/containers.h"

namespace MP4 {

struct TrackDescription {
  size_t trackId = 0;
  /// Ticks per second of the media.
  uint64_t timeScale = 0;
  /// "video", "audio" or "meta"; empty for any other handler.
  std::string trackType;
  /// An ISO 639-2 code; "und" if the file has none.
  std::string language;

  std::string sampleEntryType;
  /// The stream model's name, with its form of init data; empty for an unknown sample entry.
  std::string codec;
  std::string init;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint32_t sampleBits = 0;

  /// From the edit list: how long the track waits before it starts, in ticks of the movie, and where in its media it
  /// then starts, in ticks of the media. Neither is applied to the samples.
  uint64_t emptyEditTicks = 0;
  uint64_t firstMediaTicks = 0;
  /// Ticks per second of the movie. A "trak" does not have it, so `readTracks` fills it in.
  uint64_t movieTimeScale = 0;

  /// Why the track cannot be used, such as "its sample-to-chunk table is empty"; empty if it can.
  std::string incompatibility;
};

TrackDescription describeTrack(const TRAK &trak);

/// The box that holds a track's sample description and sample tables.
inline STBL sampleTablesOf(const TRAK &trak) { return trak.getChild<MDIA>().getChild<MINF>().getChild<STBL>(); }

} // namespace MP4
