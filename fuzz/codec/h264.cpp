// Every H.264 reader on the input as one unit, an avcC and a stream of units. What is generated must
// generate itself again.
#include "codec/h264.h"

#include <cstdlib>
#include <sstream>

namespace {

void exercise(h264::nalUnit &unit) {
  std::ostringstream listing;
  unit.toPrettyString(listing);
  unit.setPPSNumber(1);
  unit.setSPSNumber(1);
  unit.generate();
}

template <class Unit>
void checkRoundTrip(Unit unit) {
  const std::string once = unit.generate();
  if (!once.empty() && Unit(once.data(), once.size()).generate() != once) std::abort();
  exercise(unit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  const auto *data = reinterpret_cast<const char *>(bytes);
  h264::sequenceParameterSet(data, size);
  h264::initData(data, size);
  h264::isKeyframe(data, static_cast<unsigned>(size));
  h264::analysePackets(data, size);
  checkRoundTrip(h264::spsUnit(data, size));
  checkRoundTrip(h264::ppsUnit(data, size));

  std::string copy(data, size);
  for (const bool annexB : {true, false}) {
    size_t offset = 0;
    while (const auto unit = h264::nalFactory(data, size, offset, annexB)) exercise(*unit);
    const std::unique_ptr<FILE, int (*)(FILE *)> file(fmemopen(copy.data(), size, "r"), fclose);
    if (file) h264::nalFactory(file.get(), annexB);
  }
  return 0;
}
