// An RTSP session description, whose tracks are then described again.
#include "no_network.h"
#include "rtp/sdp_description.h"
#include "rtp/sdp_state.h"
#include "stream/kxsc_meta.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  KXSC::Meta meta;
  SDP::State state;
  state.targetMeta = &meta;
  state.parseSDP({bytes, bytes + size});
  for (const size_t track : meta.getValidTracks()) SDP::mediaDescription(&meta, track, 0);
  state.reinitSDP();
  if (!meta.getValidTracks().empty()) std::abort();
  return 0;
}
