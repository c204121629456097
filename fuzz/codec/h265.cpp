// The H.265 readers on the input as one parameter set, an hvcC and a frame.
#include "codec/h265.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  const std::string input(bytes, bytes + size);
  h265::vpsUnit(input).toPrettyString();
  h265::spsUnit(input).toPrettyString();
  h265::analysePackets(reinterpret_cast<const char *>(bytes), size);

  h265::initData init(input);
  init.addUnit(input);
  init.getMeta().profile();
  init.generateHVCC();
  return 0;
}
