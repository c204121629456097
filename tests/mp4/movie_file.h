// A whole MP4 file as the track reader sees it.
#pragma once

#include "mp4/track_header.h"
#include "support/files.h"

namespace Testing {

struct MovieFile {
  // Walks the top-level boxes until no further one can be read. The moov must come before any
  // moof, because fragments are read into its tracks.
  explicit MovieFile(const std::string &path) : bytes(readFile(path)) {
    size_t position = 0;
    while (const auto box = MP4::Box::view(bytes.data() + position, bytes.size() - position)) {
      if (box.isType("moov")) tracks = MP4::readTracks(box.as<MP4::MOOV>());
      if (box.isType("moof")) MP4::readFragment(tracks, box.as<MP4::MOOF>(), position);
      if (box.isType("moov") || box.isType("moof")) collectSamples();
      position += box.boxedSize();
    }
  }

  // Runs after each moov or moof and appends, since a track then offers just that box's samples.
  // This way samples stay in file order.
  void collectSamples() {
    samples.resize(tracks.size());
    for (size_t track = 0; track < tracks.size(); ++track) {
      for (size_t i = 0; i < tracks[track].size(); ++i) samples[track].push_back(tracks[track].getSample(i));
    }
  }

  std::string bytes;
  std::vector<MP4::TrackHeader> tracks;
  std::vector<std::vector<MP4::Sample>> samples;
};

} // namespace Testing
