// Walks the input as AV1 OBUs, each of which must lie inside it.
#include "codec/av1.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  for (size_t offset = 0; const AV1::OBU obu{bytes + offset, size - offset}; offset += obu.getSize()) {
    if (!obu.getSize() || obu.getSize() > size - offset) std::abort();
    obu.toString();
  }
  return 0;
}
