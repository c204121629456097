// The input as a RIFF chunk.
#include "formats/riff.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  // A length of 0 would ask the view to trust the bytes.
  if (size == 0) return 0;
  std::ostringstream out;
  RIFF::Chunk(bytes, size).toPrettyString(out);
  RIFF::ListChunk(bytes, size).toPrettyString(out);
  RIFF::fmt(bytes, size).toPrettyString(out);
  return 0;
}
