// A byte that picks the codec, then datagrams: each as a received packet, and as a frame to send.
#include "datagrams.h"
#include "rtp/to_kxsc.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  constexpr const char *kCodecs[] = {"H264", "HEVC", "VP8", "VP9", "MPEG2", "AAC", "MP3", "opus", "AV1"};
  Util::ByteReader input(bytes, size);
  const char *codec = kCodecs[input.u8() % std::size(kCodecs)];
  RTP::toKXSC depacketiser;
  depacketiser.setProperties(1, codec, "", "", 90);
  depacketiser.setCallbacks(
      [](const KXSC::Packet &packet) {
        if (!packet || !packet.getDataStringLen()) std::abort();
      },
      nullptr);
  std::vector<char> smallBuffer(40);
  RTP::Packet sender(smallBuffer.data(), smallBuffer.size());
  for (const std::vector<char> &datagram : datagramsOf(input)) {
    depacketiser.addRTP({datagram.data(), datagram.size()});
    sender.sendData([](const char *, size_t) {}, datagram.data(), datagram.size(), codec);
  }
  return 0;
}
