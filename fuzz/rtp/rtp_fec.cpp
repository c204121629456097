// RED datagrams. Whatever comes out of the sorter has a whole header.
#include "datagrams.h"
#include "rtp/fec_sorter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  RTP::FECSorter sorter(0, [](uint64_t, const RTP::Packet &packet) {
    if (!packet.checkHeader()) std::abort();
  });
  sorter.lossPrevention = RTP::kUlpFec;
  Util::ByteReader input(bytes, size);
  for (std::vector<char> &datagram : datagramsOf(input))
    sorter.addREDPacket(datagram.data(), datagram.size(), 96, 123, 122);
  return 0;
}
