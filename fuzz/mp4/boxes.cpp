// Prints any box, and uses the accessors that walk data of variable length.
#include "mp4/boxes.h"
#include "base/log.h"
#include "codec/h265.h"

#include <cstdlib>

namespace {

void useCodecConfigs(const MP4::Box &box) {
  box.as<MP4::HVCC>().asAnnexB();
  box.as<MP4::HVCC>().getMetaInfo();
  box.as<MP4::ESDS>().getInitData();
  MP4::DOPS(box.as<MP4::DOPS>().toInit());

  MP4::AVCC avcc;
  avcc.setPayload(box.payloadBytes());
  avcc.asAnnexB();
  avcc.multiplyPPS(2);
  if (avcc.sanitize() && avcc.sanitize()) std::abort();
}

void useLists(const MP4::Box &box) {
  MP4::UUID_SampleEncryption(box.as<MP4::SENC>()).getSample(1);
  box.as<MP4::PSSH>().getData();
  box.as<MP4::AFRT>().getFragmentRun(3);

  MP4::ABST bootstrap;
  bootstrap.copyFrom(box);
  bootstrap.setServerEntry("server", 1);
  bootstrap.setFragmentRunTable(MP4::AFRT(), 1);
  bootstrap.getMetaData();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Util::printDebugLevel = 0;
  // The size field is always right, so that every mutation reaches a printer.
  std::string bytes = std::string(4, '\0').append(data, data + size);
  MP4::Box box;
  if (!box.read(bytes)) return 0;

  const std::string before(box.boxBytes());
  box.toPrettyString();
  if (box.boxBytes() != before) std::abort();
  useCodecConfigs(box);
  useLists(box);
  return 0;
}
