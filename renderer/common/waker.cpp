#include "common/waker.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <system_error>

namespace Renda {

Waker::Waker() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK)) throw std::system_error(errno, std::generic_category(), "pipe");
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
}

void Waker::wake() const {
  const int interrupted = errno;
  // A full pipe is awake already.
  if (::write(writeEnd_.get(), "", 1) < 0) errno = interrupted;
}

void Waker::clear() const {
  for (char bytes[256]; ::read(fd(), bytes, sizeof bytes) == sizeof bytes;) continue;
}

Waker::Reason Waker::wait(Clock::time_point deadline, int other) const {
  pollfd watched[] = {{.fd = fd(), .events = POLLIN}, {.fd = other, .events = POLLIN}};
  do {
    if (::poll(watched, 2, millisecondsUntil(deadline)) > 0)
      return watched[0].revents ? Reason::Woken : Reason::Readable;
  } while (Clock::now() < deadline);
  return Reason::TimedOut;
}

int millisecondsUntil(Clock::time_point deadline) {
  return std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0, INT_MAX);
}

} // namespace Renda
