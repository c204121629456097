// Whatever a datagram holds, an accepted search has a bounded delay and names something that this device is.
#include "ssdp/messages.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto search = Renda::ssdp::parseMSearch({reinterpret_cast<const char *>(data), size}, "uuid:1");
  if (!search) return 0;
  const size_t replies = Renda::ssdp::searchedTargets(search->st, "uuid:1").size();
  if (search->mx < 1 || search->mx > 5 || replies != (search->st == "ssdp:all" ? 6 : 1)) abort();
  return 0;
}
