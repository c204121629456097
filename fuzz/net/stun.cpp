// A datagram that is inspected as a STUN message, and then added to.
#include "net/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  const STUN::Packet received(reinterpret_cast<const char *>(bytes), size);
  received.toString();
  STUN::Packet copy = received;
  copy.copyTID(received);
  copy.addUsername(received.getAttributeByType(STUN::Username));
  copy.addIntegrity("key");
  copy.addFingerprint();
  copy.toString();
  return 0;
}
