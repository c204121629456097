/*
 * Keeps one set of limits for the whole process behind a mutex. Readers get a copy, so a later
 * change does not touch limits already taken.
 */
#include "util/timeouts.h"

#include "base/immortal.h"

#include <mutex>

namespace Cloud {

namespace {

struct Current {
  std::mutex mutex;
  Timeouts limits;
};

} // namespace

Timeouts timeouts() {
  auto &current = Util::immortal<Current>();
  const std::lock_guard lock(current.mutex);
  return current.limits;
}

std::string spoken(Duration duration) {
  const auto count = duration.count();
  // 1500 is spoken as "1500 ms", 2000 as "2 s".
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

void setTimeouts(const Timeouts &limits) {
  auto &current = Util::immortal<Current>();
  const std::lock_guard lock(current.mutex);
  current.limits = limits;
}

} // namespace Cloud
