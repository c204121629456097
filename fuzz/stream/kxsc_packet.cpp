// Reads, walks and edits any bytes as a container packet.
#include "stream/kxsc_packet.h"

#include "base/json.h"
#include "base/log.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A length of 0 would ask the packet to trust its own count.
  if (!size) return 0;
  Util::printDebugLevel = 0;
  const std::string_view bytes = Util::asText({data, size});
  const KXSC::Packet borrowed(bytes.data(), size, true);
  borrowed.toSummary();
  borrowed.toJSON();
  borrowed.getDataStringLen();
  borrowed.getScan().toPrettyString();
  borrowed.getScan().forEachMember([](const KXSC::Scan &value) { value.asInt(), value.asBool(), value.getSize(); });

  if (const auto view = KXSC::readMediaPacket(bytes)) {
    if (view->time != borrowed.getTime() || view->data != borrowed.getScan().getMember("data").getString())
      std::abort();
  }

  KXSC::Packet owned(borrowed, 1);
  owned.setKeyFrame(false);
  owned.upgradeNal("a", 1);
  owned.appendNal("bc", 2);
  owned.upgradeNal("d", 1);
  owned.appendData("e", 1);
  owned.setTime(1);
  owned.nullMember("data");
  return 0;
}
