// The input as a client's handshake and as a chunk stream, whose first byte sets the chunk size.
#include "formats/flv_tag.h"
#include "formats/rtmpchunks.h"
#include "net/socket_buffer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  using namespace RTMPStream;
  if (size == 0) return 0;
  handshake_in.assign(bytes, bytes + size);
  doHandshake();

  lastrecv.clear();
  lastsend.clear();
  chunk_rec_max = chunk_snd_max = bytes[0];
  Socket::Buffer buffer;
  buffer.append(std::string_view(handshake_in).substr(1));
  for (Chunk message; message.Parse(buffer);) {
    if (message.payload.size() != message.message_length) std::abort();
    SendMedia(FLV::Tag(message));
  }
  return 0;
}
