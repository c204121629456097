// The track reader: where each sample of an MP4 or MOV track lies, and when it is due.
//
//   auto tracks = readTracks(Box::view(bytes, size).as<MOOV>());   // the samples of the "moov"
//   readFragment(tracks, moof, moofPosition);                      // now those of this "moof"
//   for (size_t i = 0; i < tracks[0].size(); ++i) use(tracks[0].getSample(i));
//
// Samples can be asked for in any order: the next one costs constant time, any other a binary search and, in a
// fragment, a few dozen steps. A reader keeps no reference to the boxes it was given. A hostile track can claim
// billions of samples in a few bytes, and at any position, so callers check what they get against the size of the file.
#pragma once

#include "mp4/fragment_index.h"
#include "mp4/table_index.h"
#include "mp4/track_description.h"

#include <optional>
#include <span>

namespace MP4 {

class TrackHeader : public TrackDescription {
public:
  TrackHeader() = default;
  TrackHeader(TrackHeader &&) = default;
  TrackHeader &operator=(TrackHeader &&) = default;

  /// Takes the description and the sample tables.
  void read(const TRAK &trak);
  /// Takes the defaults for the fragments that are read afterwards.
  void read(const TREX &trex);
  /// If not, `incompatibility` says why.
  bool compatible() const { return !codec.empty() && incompatibility.empty(); }

  /// From now on the samples are those of the "traf" boxes that follow, numbered from 0.
  void nextMoof();
  /// From now on the samples are those of the sample tables again.
  void revertToMoov();

  /// Adds a "traf" of the "moof" at `moofPos`, and gives the end of its data. `previousEnd` is what the "traf" before
  /// it gave, of whichever track, or `moofPos` for the first.
  uint64_t read(const TRAF &traf, uint64_t moofPos, uint64_t previousEnd);
  /// Adds a "traf" whose base, unless it names its own, is given with each request for a sample.
  void read(const TRAF &traf);

  /// The decode time in ticks at which the samples read so far end, and at which a "traf" without a time of its own
  /// starts. Whoever seeks among such fragments notes it before each, and sets it before reading that one again.
  uint64_t decodeTime() const { return decodeTime_; }
  void setDecodeTime(uint64_t ticks) { decodeTime_ = ticks; }
  /// Counts one more sample of this duration into `decodeTime`.
  void increaseTime(uint32_t duration) { decodeTime_ += duration; }

  size_t size() const { return inFragment_ ? fragment_.size() : tables_.size(); }

  /// All zero at or past `size()`. A timed-text sample is given without the 16-bit text length that precedes it.
  /// `moofPos` matters only for a "traf" that was read without it.
  Sample getSample(uint64_t index, uint64_t moofPos = 0);

  /// The same in pieces, any of which may be null. At or past `size()` nothing is written.
  void getPart(uint64_t index, uint64_t *offset = nullptr, uint32_t *size = nullptr, uint64_t *timestamp = nullptr,
               int32_t *timeOffset = nullptr, bool *keyframe = nullptr, uint64_t moofPos = 0);

private:
  uint64_t addFragment(const TRAF &traf, FragmentIndex::Cursor base);

  TableIndex tables_;
  FragmentIndex fragment_;
  std::optional<TREX> defaults_;
  uint64_t decodeTime_ = 0;
  bool inFragment_ = false;
  bool timedText_ = false;
};

/// Eight bytes of a file make a track, which takes some hundreds to hold.
inline constexpr size_t kMaxTracks = 1024;

/// A reader for every track up to `kMaxTracks`, compatible or not, with its fragment defaults and the movie's
/// timescale.
std::vector<TrackHeader> readTracks(const MOOV &moov);

/// Moves all tracks of a movie on to the samples of the "moof" that lies at `moofPos` in the file.
void readFragment(std::span<TrackHeader> tracks, const MOOF &moof, uint64_t moofPos);

} // namespace MP4
