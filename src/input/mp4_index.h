// Finds every sample of an MP4 or MOV file, and puts all tracks on one timeline.
#pragma once

#include "input/source.h"
#include "mp4/track_description.h"

#include <vector>

namespace Vesk {

struct IndexedSample {
  uint64_t position;
  /// The decoding time, and from there to the presentation: in the track's ticks at first, in ms once aligned.
  uint64_t time;
  int32_t offset;
  uint32_t size : 31;
  uint32_t keyframe : 1;
};

/// The position of a sample that the timeline adds to fill a gap in AAC sound: the track's `fillingFrame`, which is
/// read from no file.
inline constexpr uint64_t kSilentFrame = UINT64_MAX;

/// The frame that fills a gap in the sound of an AAC track: a silent frame of its own configuration, or, among frames
/// that carry spectral band replication, which decoders report a frame of the core alone among and follow with wrong
/// sound, a frame of no channel element, which they pass over. Empty where none fits.
std::string fillingFrame(const MP4::TrackDescription &track);

struct IndexedTrack {
  MP4::TrackDescription description;
  /// In decoding order, never empty.
  std::vector<IndexedSample> samples;
};

/// The tracks that can be used, with times in ms. Only the boxes that describe the media are read.
std::vector<IndexedTrack> indexMovie(Source &source);

/// Turns the tracks' own ticks into ms on a common timeline that starts at about 0. Edit lists and negative composition
/// offsets become a shift of each track, so that the tracks stay in step and nothing is shown before it is decoded. AAC
/// frames follow each other on their frame grid, as players play them, each where its stamps put it beside the other
/// tracks: silent frames fill the places that the stamps leave free, and a frame that overlaps the one after it is
/// left out.
void alignTracks(std::vector<IndexedTrack> &tracks);

} // namespace Vesk
