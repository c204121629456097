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

void setTimeouts(const Timeouts &limits) {
  auto &current = Util::immortal<Current>();
  const std::lock_guard lock(current.mutex);
  current.limits = limits;
}

} // namespace Cloud
