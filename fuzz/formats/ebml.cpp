// The input as an EBML element, whole or as the header of a master.
#include "formats/ebml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  const char *data = reinterpret_cast<const char *>(bytes);
  if (EBML::Element::needBytes(data, size, true) <= size) EBML::Element(data, true).toPrettyString();
  if (EBML::Element::needBytes(data, size) > size) return 0;
  const EBML::Element element(data);
  element.toPrettyString(0, 10);
  element.findChild(EBML::Id::CodecID).getValString();
  const EBML::Block block(data);
  for (const uint8_t frame : {0, 1, 255})
    if (const char *start = block.getFrameData(frame)) std::string(start, block.getFrameSize(frame));
  return 0;
}
