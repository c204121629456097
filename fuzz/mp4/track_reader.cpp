// Reads any bytes as an MP4 file; a sample must not depend on the order in which samples are asked for.
#include "base/log.h"
#include "mp4/track_header.h"

#include <cstdlib>

namespace {

void visitSamples(MP4::TrackHeader &track) {
  std::vector<MP4::Sample> samples(std::min<size_t>(track.size(), 256));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = track.getSample(i);
  track.getSample(track.size() - 1);
  for (size_t i = samples.size(); i-- > 0;) {
    if (track.getSample(i) != samples[i]) std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Util::printDebugLevel = 0;
  std::string rest(data, data + size);
  std::vector<MP4::TrackHeader> tracks;
  for (MP4::Box box; box.read(rest);) {
    if (box.isType("moov")) tracks = MP4::readTracks(box.as<MP4::MOOV>());
    if (box.isType("moof")) MP4::readFragment(tracks, box.as<MP4::MOOF>(), size - rest.size() - box.boxedSize());
    for (auto &track : tracks) visitSamples(track);
  }
  return 0;
}
