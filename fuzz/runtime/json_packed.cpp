// Any bytes are read as a packed value without harm, and the result packs to its announced size.
#include "base/json.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const char *data, size_t size) {
  uint32_t position = 0;
  const JSON::Value value = JSON::fromKXMI(data, size, position);
  const std::string packed = value.toPacked();
  if (position > size || packed.size() != value.packedSize()) std::abort();

  position = 0;
  JSON::fromKXMI(packed.data(), packed.size(), position);
  if (position != packed.size()) std::abort();

  position = 8;
  JSON::fromKXMI2(data, size, position).toNetPacked();
  return 0;
}
