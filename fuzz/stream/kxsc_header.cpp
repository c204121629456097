// Loads any bytes as a stream header, then uses the stream as an output and an input would.
#include "base/log.h"
#include "stream/kxsc_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Util::printDebugLevel = 0;
  KXSC::Meta meta;
  // The size is tested first, because subspan must not start past the end of the bytes.
  if (size < KXSC::kFramingSize ||
      !meta.reInit("fuzz", KXSC::Scan(Util::Bytes(data, size).subspan(KXSC::kFramingSize)))) {
    return 0;
  }
  JSON::Value description;
  meta.toJSON(description, true, false, true);
  meta.getHealthJSON(description);
  meta.getSendLen(false, meta.getValidTracks());
  for (const size_t idx : meta.getValidTracks()) {
    const uint64_t middle = meta.getLastms(idx) / 2;
    // For a last time of 1000, middle is 500 and the limits are 250 and 501. The added 1 keeps the
    // two limits apart even when the last time is 0.
    meta.applyLimiter(middle / 2, middle + 1);
    meta.getPartTime(meta.getPartIndex(middle, idx), idx);
    meta.getTimeForFragmentIndex(idx, meta.getFragmentIndexForTime(idx, middle));
    meta.getPageNumberForKey(idx, meta.getKeyNumForTime(idx, middle));
    meta.removeLimiter();
    meta.tracksAlign(0, idx);
    meta.keyTimingsMatch(0, idx);
    meta.update(meta.getLastms(idx) + 3000, 0, idx, 10, 0, true);
    meta.removeFirstKey(idx);
  }
  return 0;
}
