#include "connector/waiting_room.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/threads.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <sys/resource.h>

namespace Util {
namespace {

/// The fewest that may wait, however low the limit.
constexpr size_t kLeastCapacity = 8;

struct WaitingRoom {
  std::mutex mutex;
  /// Pids are handed out in order, so the first has waited longest.
  std::set<int> pids;
};

thread_local bool waiting = false;

/// How many connections may wait at once.
size_t waitingRoomCapacity() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // Each holds its socket and the descriptor that wakes its thread: half of the table at most.
  return std::max<size_t>(limit.rlim_cur / 4, kLeastCapacity);
}

} // namespace

void enterWaitingRoom() {
  if (waiting) return;
  const int self = getPid();
  const size_t capacity = waitingRoomCapacity();
  WaitingRoom &room = immortal<WaitingRoom>();
  const std::lock_guard lock(room.mutex);
  while (room.pids.size() >= capacity) {
    const int oldest = *room.pids.begin();
    room.pids.erase(room.pids.begin());
    VESK_LOG(Medium, "%zu connections wait for their first request; closing the one that has waited longest",
             room.pids.size() + 1);
    stopThread(oldest);
  }
  room.pids.insert(self);
  waiting = true;
}

void leaveWaitingRoom() {
  if (!waiting) return;
  waiting = false;
  WaitingRoom &room = immortal<WaitingRoom>();
  const std::lock_guard lock(room.mutex);
  room.pids.erase(getPid());
}

} // namespace Util
