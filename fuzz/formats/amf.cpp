// The input as AMF0 and as AMF3 values.
#include "formats/amf3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  AMF::Object values = AMF::parse(bytes, size);
  values.Print();
  AMF::fromJSON(values.toJSON(), "", true).Pack();
  values.Pack();
  AMF::parse3(bytes, size).Print();
  return 0;
}
