// HE-AAC for the tests. ffmpeg encodes AAC-LC alone, so its frames get spectral band replication, and parametric stereo
// for v2, added to them: data that a decoder takes as real, which the tests then mux with ffmpeg.
#pragma once

#include <string>
#include <string_view>

namespace Testing {

struct HeAacKind {
  /// v2: parametric stereo makes a mono core stereo. Without it, v1.
  bool parametricStereo = false;
  /// The core's channels, 1 or 2; 1 for v2.
  unsigned coreChannels = 1;
  /// The config names HE-AAC, with its output rate, ahead of its core; else it names the core alone, beside a sample
  /// entry of twice its rate, as muxers write it when they found the replication in the frames.
  bool explicitConfig = false;
};

/// The same ADTS stream of AAC-LC, each of its frames carrying replication data for its one channel element.
std::string withBandReplication(std::string_view adts, bool parametricStereo);

/// The same MP4 file, its AAC config rewritten to the explicit form of `kind`. Its movie box must follow its media.
std::string withExplicitConfig(std::string_view mp4, const HeAacKind &kind);

/// Writes a film of `seconds`: 160x90 test pictures at 25 fps beside HE-AAC of 48 kHz out of a 24 kHz core, whose
/// tone changes every second. `soundOptions` are ffmpeg's for the sound as it is muxed, such as a filter to drop
/// frames. Gives `path`.
std::string makeHeAacFilm(const std::string &path, double seconds, const HeAacKind &kind,
                          std::string_view soundOptions = "");

} // namespace Testing
