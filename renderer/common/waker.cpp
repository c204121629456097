#include "common/waker.h"

#include <algorithm>
#include <climits>
#include <poll.h>
#include <system_error>

namespace Renda {

Waker::Waker() {
  wakeUp_.open();
  if (fd() < 0) throw std::system_error(errno, std::generic_category(), "wake-up descriptor");
}

void Waker::clear() const {
  while (wakeUp_.take()) continue;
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
