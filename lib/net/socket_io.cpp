/*
 * Wraps the system calls for one transfer and turns their result and `errno` into a `Transferred`.
 * A transfer that finds no data or no room reports which event it wants, and the caller hands that
 * status to `waitFor` before it tries again. Writes gather their pieces into one vector first; a
 * count below the total means that the rest is still to be sent.
 */
#include "net/socket_io.h"

#include "base/platform.h"
#include "base/threads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <netinet/tcp.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace Socket {
namespace {

Transferred outcome(ssize_t result, Transferred::Status whenBusy) {
  if (result > 0) return {.count = static_cast<size_t>(result)};
  // A request for no bytes would end up here too and look like a closed peer, so a connection
  // returns early when it has nothing to transfer.
  if (result == 0) return {Transferred::Ended};
  if (errno == EAGAIN || errno == EINTR) return {whenBusy};
  return {.status = Transferred::Failed, .error = strerror(errno)};
}

struct Gathered {
  Gathered(std::span<const std::string_view> pieces, size_t most) {
    // Pieces of 10 and 20 bytes with a `most` of 16 become 10 and 6. Empty pieces use no slot, and
    // the vectors point into the caller's bytes.
    for (std::string_view piece : pieces) {
      piece = piece.substr(0, most);
      most -= piece.size();
      if (!piece.empty() && count < kMaxPieces) vectors[count++] = {const_cast<char *>(piece.data()), piece.size()};
    }
  }
  std::array<iovec, kMaxPieces> vectors;
  size_t count = 0;
};

} // namespace

Transferred receiveFromSocket(int fd, std::span<char> destination, int flags) {
  return outcome(recv(fd, destination.data(), destination.size(), flags | MSG_DONTWAIT), Transferred::WantsRead);
}

Transferred sendToSocket(int fd, std::span<const std::string_view> pieces) {
  Gathered gathered(pieces, INT32_MAX);
  msghdr message{};
  message.msg_iov = gathered.vectors.data();
  message.msg_iovlen = gathered.count;
  return outcome(sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL), Transferred::WantsWrite);
}

Transferred readFromFile(int fd, std::span<char> destination) {
  return outcome(read(fd, destination.data(), destination.size()), Transferred::WantsRead);
}

Transferred writeToFile(int fd, std::span<const std::string_view> pieces, size_t most) {
  const Gathered gathered(pieces, most);
  return outcome(Platform::writeWithoutSignal(fd, {gathered.vectors.data(), gathered.count}), Transferred::WantsWrite);
}

bool waitFor(int fd, Transferred::Status wanted, int64_t timeoutMs) {
  pollfd watched{.fd = fd, .events = static_cast<short>(wanted == Transferred::WantsWrite ? POLLOUT : POLLIN)};
  // `poll` ignores a negative descriptor, so without the test a closed one would wait out the
  // whole timeout.
  return fd >= 0 && Util::pollUnlessStopped({&watched, 1}, timeoutMs) > 0;
}

void enableOption(int fd, int level, int option, bool on) {
  const int value = on;
  setsockopt(fd, level, option, &value, sizeof value);
}

void tuneStream(int fd) {
  enableOption(fd, SOL_SOCKET, SO_KEEPALIVE);
  enableOption(fd, IPPROTO_TCP, TCP_NODELAY);
}

Address unixAddress(const std::string &path) {
  sockaddr_un address{.sun_family = AF_UNIX};
  // An equal length is refused as well, because the last byte must stay the zero that ends the
  // path.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return {};
  }
  std::ranges::copy(path, address.sun_path);
  return {&address};
}

} // namespace Socket
