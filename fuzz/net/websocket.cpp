// Frames from a peer, arriving in pieces whose size the first byte chooses.
#include "net/websocket.h"

#include "base/byte_reader.h"
#include "net/socket.h"

#include <algorithm>
#include <fcntl.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  Util::ByteReader input(bytes, size);
  const size_t step = input.u8() + 1;
  Socket::Connection conn(open("/dev/null", O_WRONLY | O_CLOEXEC), -1);
  HTTP::Websocket socket(conn, step % 2 == 0);
  while (socket && !input.empty()) {
    conn.Received().append(*input.text(std::min(step, input.remaining())));
    // One piece can complete several frames, so reading goes on until a pass leaves the byte count
    // as it was. Because left starts at 0, an empty buffer gets no pass at all.
    for (uint32_t left = 0; left != conn.Received().bytes(UINT32_MAX);) {
      left = conn.Received().bytes(UINT32_MAX);
      if (socket.readFrame(false) && socket.data.size() > size) __builtin_trap();
    }
  }
  return 0;
}
