#include "connector/waiting_room.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/threads.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <utility>

namespace Util {
namespace {

/// The fewest that may wait, however low the limit.
constexpr size_t kLeastCapacity = 8;
/// The most that may wait, however high the limit: each costs a thread, and a thousand silent connections are more
/// than any LAN has clients. A host with a container's limit of a million would otherwise hold a quarter of a million
/// threads for strangers.
constexpr size_t kMostCapacity = 1024;

struct Guest {
  int pid;
  std::string peer;
};

struct WaitingRoom {
  std::mutex mutex;
  uint64_t lastTicket = 0;
  /// By ticket, which is handed out in order: the first of each has waited longest.
  std::map<uint64_t, Guest> served, unserved;

  std::map<uint64_t, Guest> &of(bool isServed) { return isServed ? served : unserved; }

  /// Ends the first guest that matches, those who were served before going first.
  template <typename Match>
  bool endFirst(const Match &matches) {
    for (std::map<uint64_t, Guest> *guests : {&served, &unserved}) {
      const auto found = std::ranges::find_if(*guests, [&](const auto &entry) { return matches(entry.second); });
      if (found == guests->end()) continue;
      // Decided under the lock: the guest's own `leave` finds its place gone, and serves nothing.
      stopThread(found->second.pid);
      guests->erase(found);
      return true;
    }
    return false;
  }
};

/// How many connections may wait at once.
size_t waitingRoomCapacity() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostCapacity;
  // Each holds its socket and the descriptor that wakes its thread: half of the table at most.
  return std::clamp<size_t>(limit.rlim_cur / 4, kLeastCapacity, kMostCapacity);
}

} // namespace

void WaitingRoomSeat::enter(bool isServed, std::string_view peer) {
  if (ticket) return;
  const size_t capacity = waitingRoomCapacity();
  WaitingRoom &room = immortal<WaitingRoom>();
  const std::lock_guard lock(room.mutex);
  while (room.served.size() + room.unserved.size() >= capacity) {
    VESK_LOG(Medium, "%zu connections wait for a request; closing the one that the room can spare best",
             room.served.size() + room.unserved.size());
    room.endFirst([](const Guest &) { return true; });
  }
  ticket = ++room.lastTicket;
  served = isServed;
  room.of(served).emplace(ticket, Guest{getPid(), std::string(peer)});
}

bool WaitingRoomSeat::leave() {
  if (!ticket) return true;
  WaitingRoom &room = immortal<WaitingRoom>();
  const std::lock_guard lock(room.mutex);
  return room.of(served).erase(std::exchange(ticket, 0)) == 1;
}

bool closeWaitingConnectionOf(std::string_view peer) {
  WaitingRoom &room = immortal<WaitingRoom>();
  const std::lock_guard lock(room.mutex);
  return room.endFirst([&](const Guest &guest) { return guest.peer == peer; });
}

} // namespace Util
