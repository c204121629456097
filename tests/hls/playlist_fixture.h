// A stream to write playlists of, and python3-m3u8 to read them.
#pragma once

#include "connector/comms.h"
#include "hls/hls_support.h"
#include "stream/kxsc_meta.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <sstream>

class Playlist : public testing::Test {
protected:
  static constexpr uint64_t kFrameMs = 100;
  /// Every key starts a fragment.
  static constexpr uint64_t kFragmentMs = 2300;

  Playlist() { meta.setMinimumFragmentDuration(1000); }

  /// A selected track with frames from `firstMs` to `lastMs`.
  size_t addTrack(const char *type, const char *codec, uint64_t lastMs, uint64_t firstMs = 0,
                  uint64_t keyEveryMs = kFragmentMs) {
    const size_t track = meta.addTrack();
    meta.setType(track, type);
    meta.setCodec(track, codec);
    for (uint64_t time = firstMs; time <= lastMs; time += kFrameMs)
      meta.update(time, 0, track, 100, 1, (time - firstMs) % keyEveryMs == 0);
    meta.setMinKeepAway(track, 0);
    tracks[track];
    return track;
  }

  /// What Python prints for an expression over the parsed playlist `p`.
  static std::string parsed(const std::string &playlist, const std::string &expression) {
    const std::string script = "import m3u8, sys; p = m3u8.loads(sys.stdin.read()); print(" + expression + ", end='')";
    return Testing::outputOf(Testing::python(script), {.input = playlist});
  }

  KXSC::Meta meta;
  HLS::SelectedTracks tracks;
};
