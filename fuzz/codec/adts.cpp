// The input as an ADTS frame and as an AudioSpecificConfig.
#include "codec/adts.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  aac::adts frame(reinterpret_cast<const char *>(bytes), size);
  frame.toPrettyString();
  frame.getPayload();
  if (frame) {
    // Whatever reads as a frame must survive a round trip: a header rebuilt from its init data and
    // payload size has to match its own.
    const std::string header = aac::AudSpecConf::adtsHeader(frame.getInit(), frame.getPayloadSize());
    if (!frame.sameHeader({header.data(), header.size()})) std::abort();
  }

  // The same bytes again, now as a bare configuration.
  const std::string config(bytes, bytes + size);
  aac::AudSpecConf::channels(config);
  aac::AudSpecConf::adtsHeader(config, size);
  aac::AudSpecConf::programConfig(config);
  return 0;
}
