#include "common/context.h"

#include "base/stoppable_sleep.h"

namespace Renda {

bool RunContext::sleepUntil(Clock::time_point time) const {
  Util::sleepUntil(std::min(time, deadline), stop);
  return !ended();
}

} // namespace Renda
