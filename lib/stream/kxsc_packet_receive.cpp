/*
 * Reads one packet from a connection in two steps: the 8 framing bytes, then as many more as their
 * count announces. One Receiver serves both steps, so they share a single allowance of waiting
 * time. The finished bytes go to the in-memory reInit, which copies them and determines the
 * version.
 */
#include "base/encode.h"
#include "base/log.h"
#include "base/threads.h"
#include "base/timing.h"
#include "net/socket.h"
#include "stream/kxsc_packet.h"

namespace KXSC {
namespace {

/// Collects bytes as they arrive, so that a peer's claim of a size reserves nothing.
class Receiver {
public:
  explicit Receiver(Socket::Connection &connection) : connection_(connection) {}

  /// Takes no byte beyond `size` from the connection.
  bool fill(std::string &bytes, uint64_t size) {
    Socket::Buffer &received = connection_.Received();
    do {
      // Appends to what is there, so the second call, entered with the 8 framing bytes, asks only
      // for `size - 8` more. Buffered bytes are used before any wait.
      bytes += received.remove(received.bytes(static_cast<uint32_t>(size - bytes.size())));
    } while (bytes.size() < size && awaitMore());
    return bytes.size() == size;
  }

private:
  bool awaitMore() {
    if (!connection_) return false;
    const uint64_t before = Util::bootMS();
    const bool readable = patienceMs_ > 0 && connection_.waitReadable(patienceMs_);
    // Charged after successful waits too: 4000 ms spent here leave 11000 for the rest. The value
    // may drop below zero, hence the signed type.
    patienceMs_ -= static_cast<int64_t>(Util::bootMS() - before);
    if (readable) {
      connection_.spool();
    } else if (!Util::stopRequested()) {
      VESK_LOG(Warn, "Waiting for packet on connection timed out");
    }
    return readable;
  }

  Socket::Connection &connection_;
  /// For all waits together.
  int64_t patienceMs_ = 15000;
};

} // namespace

void Packet::reInit(Socket::Connection &connection) {
  null();
  Receiver receiver(connection);
  std::string bytes;
  if (!receiver.fill(bytes, kFramingSize)) return;
  Util::ByteReader framing(bytes);
  const std::string_view magic = *framing.text(4);
  const uint64_t size = uint64_t{framing.u32()} + kFramingSize;
  if (!magic.starts_with("KX") || size > UINT32_MAX) {
    VESK_LOG(Warn, "Invalid KXSC Packet header encountered (%s)", Encodings::Hex::encode(magic).c_str());
    // Puts the framing back, so the connection's next reader finds the stream as it was.
    connection.Received().prepend(bytes);
    return;
  }
  if (receiver.fill(bytes, size)) reInit(bytes.data(), static_cast<uint32_t>(size));
}

} // namespace KXSC
