// One track's page: its properties, and the rings that hold its timeline.
#pragma once

#include "ipc/shared_memory.h"
#include "stream/kxsc_estimators.h"
#include "stream/kxsc_tables.h"

#include <optional>

namespace KXSC {

/// The slots of a track's rings. With a frame size, the track instead keeps its newest raw pictures whole.
struct TrackCapacity {
  size_t fragments = 0, keys = 0, parts = 0, pages = 0;
  size_t frameSize = 0;

  bool operator==(const TrackCapacity &) const = default;
  /// The larger of each pair of counts.
  TrackCapacity atLeast(const TrackCapacity &other) const;
};

inline constexpr TrackCapacity kDefaultCapacity{60, 60, 1800, 10};
inline constexpr uint32_t kEmbeddedFrames = 90;

/// The size of the page; nothing when the format's 32-bit sizes cannot describe it.
std::optional<uint64_t> trackPageSize(const TrackCapacity &capacity);

/// Tracks of these codecs are never given a stored timeline.
inline bool isRawVideo(std::string_view codec) { return codec == "UYVY" || codec == "YUYV" || codec == "NV12"; }
/// `Util::pixfmtToSize`, but a picture too large for any page gives a size that no page has.
size_t rawFrameSize(std::string_view codec, uint64_t width, uint64_t height);

/// One thread's views of a track's page. Those that its layout does not have are unattached.
struct Track {
  /// Lays the tables into zeroed memory of `trackPageSize`. The caller sets `table` ready.
  void initializeTrack(char *area, const TrackCapacity &capacity);
  /// Follows a track that another thread has laid out.
  void attach(char *area);
  /// Takes over the properties and every present record, under its own number. The rings must have room for them.
  void copyFrom(const Track &source);

  TrackCapacity capacity() const;
  /// The slots in use.
  TrackCapacity occupancy() const;
  bool isEmpty() const { return !parts.getPresent() && !frames.getPresent(); }
  std::string getInit() const;
  /// Keeps as many bytes as fit.
  void storeInit(std::string_view init);

  Table<TrackField> table;
  PartTable parts;
  KeyTable keys;
  FragmentTable fragments;
  PageTable pages;
  Table<FrameField> frames;
  IPC::sharedPage page;

  /// What only the track's writer keeps.
  frameRateCalculator frameRate;
  /// The sums over the closed fragments [first, end), from which the average data rate follows.
  struct {
    uint64_t first = 0, end = 0, size = 0, duration = 0;
  } closed;
};

} // namespace KXSC
