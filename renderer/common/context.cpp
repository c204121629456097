#include "common/context.h"

#include <condition_variable>
#include <mutex>

namespace Renda {

bool RunContext::sleepUntil(Clock::time_point time) const {
  std::mutex mutex;
  std::unique_lock lock(mutex);
  std::condition_variable_any().wait_until(lock, stop, std::min(time, deadline), [] { return false; });
  return !ended();
}

} // namespace Renda
