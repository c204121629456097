#include "connector/connection_threads.h"

#include "base/immortal.h"
#include "base/platform.h"

#include <algorithm>
#include <mutex>

namespace Util {
namespace {

/// Fewer threads than this leave too little behind to be worth the walk through every arena.
constexpr size_t kLeastReturned = 32;

struct Crowd {
  std::mutex mutex;
  size_t live = 0;
  /// The most that lived at once since memory was last returned.
  size_t peak = 0;
};

} // namespace

ConnectionThread::ConnectionThread() {
  Crowd &crowd = immortal<Crowd>();
  const std::lock_guard lock(crowd.mutex);
  crowd.peak = std::max(crowd.peak, ++crowd.live);
}

ConnectionThread::~ConnectionThread() {
  Crowd &crowd = immortal<Crowd>();
  {
    const std::lock_guard lock(crowd.mutex);
    --crowd.live;
    if (crowd.peak < crowd.live + kLeastReturned || crowd.live > crowd.peak / 2) return;
    crowd.peak = crowd.live;
  }
  // Outside the lock: it takes each arena's own lock in turn.
  Platform::returnFreeMemory();
}

} // namespace Util
