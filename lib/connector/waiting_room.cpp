#include "connector/waiting_room.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/threads.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <tuple>
#include <utility>

namespace Util {
namespace {

/// The fewest that may wait, however low the limit.
constexpr size_t kLeastCapacity = 8;
/// The most that may wait, however high the limit: each costs a thread, and a thousand silent connections are more
/// than any LAN has clients. A host with a container's limit of a million would otherwise hold a quarter of a million
/// threads for strangers.
constexpr size_t kMostCapacity = 1024;

constexpr size_t kKinds = static_cast<size_t>(Waiting::AsViewer) + 1;

/// How many connections may wait at once.
size_t waitingRoomCapacity() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostCapacity;
  // Each holds its socket and the descriptor that wakes its thread: half of the table at most.
  return std::clamp<size_t>(limit.rlim_cur / 4, kLeastCapacity, kMostCapacity);
}

} // namespace

struct WaitingRoom {
  struct Guest {
    int pid;
    WaitingRoomSeat *seat;
    std::string peer;
  };
  /// Of one kind, by ticket: the first has waited longest, the last came last.
  using Guests = std::map<uint64_t, Guest>;
  using PeerKey = std::tuple<std::string, Waiting, uint64_t>;

  std::mutex mutex;
  uint64_t lastTicket = 0;
  size_t count = 0;
  std::array<Guests, kKinds> guests;
  /// The same guests by address, so that the one of an address is found without going through all.
  std::set<PeerKey, std::less<>> byPeer;

  static bool lastGoesFirst(Waiting waiting) { return waiting == Waiting::AsViewer; }

  void admit(WaitingRoomSeat &seat, Waiting waiting, std::string_view peer) {
    seat.waiting = waiting;
    seat.endedByRoom = false;
    if (waiting != Waiting::AsViewer)
      seat.ticket = ++lastTicket;
    else
      seat.ticket = seat.viewerSince ? seat.viewerSince : (seat.viewerSince = ++lastTicket);
    guests[static_cast<size_t>(waiting)].emplace(seat.ticket, Guest{getPid(), &seat, std::string(peer)});
    byPeer.emplace(std::string(peer), waiting, seat.ticket);
    ++count;
  }

  bool unseat(WaitingRoomSeat &seat) {
    Guests &ofKind = guests[static_cast<size_t>(seat.waiting)];
    const auto found = ofKind.find(std::exchange(seat.ticket, 0));
    if (found == ofKind.end()) return false;
    byPeer.erase(PeerKey(found->second.peer, seat.waiting, found->first));
    ofKind.erase(found);
    --count;
    return true;
  }

  /// Decided under the lock: the guest's own `leave` finds its place gone, and serves nothing. Its seat is told too,
  /// since a stop that reaches its thread between two runs ends nothing.
  void end(Waiting waiting, Guests::iterator found) {
    WaitingRoomSeat &seat = *found->second.seat;
    seat.endedByRoom = true;
    stopThread(found->second.pid);
    byPeer.erase(PeerKey(found->second.peer, waiting, found->first));
    guests[static_cast<size_t>(waiting)].erase(found);
    --count;
  }

  /// The kind of the two that goes first, when both are at hand. A stranger that has sent no request and one whose
  /// client takes nothing go by how long they have waited alike: a viewer's new connection has waited least, and so
  /// outlasts a crowd of either that keeps the room full.
  static Waiting sooner(Waiting waiting, std::optional<uint64_t> ticket, std::optional<uint64_t> readersTicket) {
    return waiting == Waiting::FirstRequest && readersTicket && (!ticket || *readersTicket < *ticket)
               ? Waiting::ClientToRead
               : waiting;
  }

  void endFirst() {
    const auto firstOf = [&](Waiting waiting) -> std::optional<uint64_t> {
      const Guests &ofKind = guests[static_cast<size_t>(waiting)];
      return ofKind.empty() ? std::nullopt : std::optional(ofKind.begin()->first);
    };
    for (size_t kind = 0; kind < kKinds; ++kind) {
      if (guests[kind].empty()) continue;
      const auto waiting = static_cast<Waiting>(kind);
      const Waiting chosen = sooner(waiting, firstOf(waiting), firstOf(Waiting::ClientToRead));
      Guests &ofKind = guests[static_cast<size_t>(chosen)];
      return end(chosen, lastGoesFirst(chosen) ? std::prev(ofKind.end()) : ofKind.begin());
    }
  }

  bool endFirstOf(std::string_view peer) {
    const auto ticketOf = [&](Waiting waiting) -> std::optional<uint64_t> {
      const auto from = byPeer.lower_bound(std::tuple(peer, waiting, uint64_t{0}));
      const auto to = byPeer.upper_bound(std::tuple(peer, waiting, UINT64_MAX));
      if (from == to) return std::nullopt;
      return std::get<2>(*(lastGoesFirst(waiting) ? std::prev(to) : from));
    };
    for (size_t kind = 0; kind < kKinds; ++kind) {
      const auto waiting = static_cast<Waiting>(kind);
      const std::optional<uint64_t> ticket = ticketOf(waiting);
      if (!ticket) continue;
      const std::optional<uint64_t> readersTicket = ticketOf(Waiting::ClientToRead);
      const Waiting chosen = sooner(waiting, ticket, readersTicket);
      end(chosen, guests[static_cast<size_t>(chosen)].find(chosen == waiting ? *ticket : *readersTicket));
      return true;
    }
    return false;
  }
};

void WaitingRoomSeat::enter(Waiting kind, std::string_view peer) {
  if (ticket) return;
  const size_t capacity = waitingRoomCapacity();
  WaitingRoom &room = immortal<WaitingRoom>();
  size_t ended = 0, waited = 0;
  {
    const std::lock_guard lock(room.mutex);
    for (waited = room.count; room.count >= capacity; ++ended) room.endFirst();
    room.admit(*this, kind, peer);
  }
  if (ended)
    VESK_LOG(Medium, "%zu connections wait on their clients; closed %zu that the room could spare best", waited, ended);
}

bool WaitingRoomSeat::leave() {
  if (!ticket) return true;
  WaitingRoom &room = immortal<WaitingRoom>();
  const std::lock_guard lock(room.mutex);
  return room.unseat(*this);
}

bool closeWaitingConnectionOf(std::string_view peer) {
  WaitingRoom &room = immortal<WaitingRoom>();
  const std::lock_guard lock(room.mutex);
  return room.endFirstOf(peer);
}

} // namespace Util
