// Single reads, writes and waits on a descriptor: what connections, TLS sessions and listeners are built from.
#pragma once

#include "net/socket_address.h"

#include <span>
#include <string_view>

namespace Socket {

/// The outcome of one read or write.
struct Transferred {
  enum Status { Done, WantsRead, WantsWrite, Ended, Failed };
  Status status = Done;
  size_t count = 0;
  /// For `Failed`.
  std::string error;

  bool mustWait() const { return status == WantsRead || status == WantsWrite; }
};

/// The most pieces that one write takes.
inline constexpr size_t kMaxPieces = 16;

/// On a socket these never wait, whatever its mode. No write raises SIGPIPE.
Transferred receiveFromSocket(int fd, std::span<char> destination, int flags = 0);
Transferred sendToSocket(int fd, std::span<const std::string_view> pieces);
Transferred readFromFile(int fd, std::span<char> destination);
Transferred writeToFile(int fd, std::span<const std::string_view> pieces, size_t most);

/// Waits for what a transfer wants. False when the time ran out (negative: no limit) or the thread is stopped.
bool waitFor(int fd, Transferred::Status wanted, int64_t timeoutMs);

void enableOption(int fd, int level, int option, bool on = true);
/// Keep-alive, and no delay for small writes.
void tuneStream(int fd);

/// Unset, with `errno` set, when the path does not fit.
Address unixAddress(const std::string &path);

} // namespace Socket
