#include "connector/waiting_room.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/threads.h"
#include "base/timing.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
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

/// How long a connection may wait for its first request before it goes as a stranger: a client sends its request a
/// moment after its connect, and until then its connection is as good as any of its address's, which a crowd of pages
/// spread one to an address must not end.
constexpr uint64_t kNewcomerMs = 100;

/// How many connections may wait at once.
size_t waitingRoomCapacity() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostCapacity;
  // Each holds its socket and the descriptor that wakes its thread: half of the table at most.
  return std::clamp<size_t>(limit.rlim_cur / 4, kLeastCapacity, kMostCapacity);
}

} // namespace

/// Every guest is ranked when it comes, by its kind and its ticket, and its address by the places it holds (but for
/// those of clients that take their data at their pace, where it holds others) and by the rank of its first guest. So
/// the first address in `order` is the one that holds most places, of those that hold as many the one whose first guest
/// goes first, and that guest is the one to end. Only a newcomer that has yet to send its request changes its rank as
/// time goes by, and it is ranked again before the room chooses.
struct WaitingRoom {
  /// Where a guest stands in the order in which the room ends them, the least first.
  using Rank = std::pair<int, uint64_t>;
  struct Guest {
    int pid;
    WaitingRoomSeat *seat;
    /// When it came, in ms since boot.
    uint64_t since;
    /// The address in binary form, which is the host that the room looks at, as the share of each address is.
    std::string host;
    Rank rank;
  };
  struct Host {
    /// Its guests' ranks, each with its ticket, the first to end first.
    std::set<std::pair<Rank, uint64_t>> tickets;
    /// How many of them are clients that take their data at their pace.
    size_t atPace = 0;
  };
  /// An address's place in `order`: the most places first, then the rank of its first guest.
  using Place = std::tuple<size_t, Rank, std::string>;

  std::mutex mutex;
  uint64_t lastTicket = 0;
  size_t count = 0;
  std::map<uint64_t, Guest> guests;
  std::map<std::string, Host, std::less<>> hosts;
  std::set<Place> order;
  /// The tickets of newcomers that have yet to send their request, whose rank changes once their moment has passed.
  std::set<uint64_t> newcomers;

  /// Ends first: the idle connection that was served and has waited longest; then, by how long they have waited, a
  /// stranger that has sent no request and one whose client has stopped, so that a viewer's new connection, which has
  /// waited least, outlasts a crowd of either; then a viewer, the one that came last first; then a newcomer that came a
  /// moment ago; and last a client that takes its data at its pace.
  static Rank rankOf(Waiting waiting, uint64_t ticket, bool newcomer) {
    switch (waiting) {
    case Waiting::AfterAnswer: return {0, ticket};
    case Waiting::FirstRequest: return {newcomer ? 3 : 1, ticket};
    case Waiting::ClientToRead: return {1, ticket};
    case Waiting::AsViewer: break;
    case Waiting::ClientAtItsPace: return {4, ticket};
    }
    return {2, UINT64_MAX - ticket};
  }

  static bool atItsPace(const Rank &rank) { return rank.first == rankOf(Waiting::ClientAtItsPace, 0, false).first; }

  /// The places by which an address is ranked: those that the room ends before its clients that take their data at
  /// their pace, since a player reads a segment so while it opens the next, and such an address is as good as one that
  /// holds only that next; or, where it holds nothing else, all of them but one, since a player reads one segment while
  /// the answer of the next is on its way, and two such are as good as a stranger's one.
  static Place placeOf(const std::string &name, const Host &host) {
    const size_t others = host.tickets.size() - host.atPace;
    return {SIZE_MAX - (others ? others : host.atPace - 1), host.tickets.begin()->first, name};
  }

  /// Changes what `host` holds, and its place in `order`.
  template <typename Change>
  void change(const std::string &name, Change &&changeOf) {
    Host &host = hosts[name];
    if (!host.tickets.empty()) order.erase(placeOf(name, host));
    changeOf(host);
    if (!host.tickets.empty())
      order.insert(placeOf(name, host));
    else
      hosts.erase(name);
  }

  void seatAt(WaitingRoomSeat &seat, Waiting waiting, std::string host) {
    const bool newcomer = waiting == Waiting::FirstRequest;
    const Rank rank = rankOf(waiting, seat.ticket, newcomer);
    change(host, [&](Host &of) {
      of.tickets.emplace(rank, seat.ticket);
      of.atPace += atItsPace(rank);
    });
    guests.emplace(seat.ticket, Guest{getPid(), &seat, bootMS(), std::move(host), rank});
    if (newcomer) newcomers.insert(seat.ticket);
    ++count;
  }

  void unseatAt(std::map<uint64_t, Guest>::iterator found) {
    change(found->second.host, [&](Host &of) {
      of.tickets.erase(std::pair(found->second.rank, found->first));
      of.atPace -= atItsPace(found->second.rank);
    });
    newcomers.erase(found->first);
    guests.erase(found);
    --count;
  }

  /// Newcomers whose moment has passed go as strangers from now on.
  void rankNewcomers() {
    const uint64_t now = bootMS();
    for (auto first = newcomers.begin(); first != newcomers.end(); first = newcomers.erase(first)) {
      Guest &guest = guests.find(*first)->second;
      if (guest.since + kNewcomerMs > now) return;
      change(guest.host, [&](Host &of) {
        of.tickets.erase(std::pair(guest.rank, *first));
        guest.rank = rankOf(Waiting::FirstRequest, *first, false);
        of.tickets.emplace(guest.rank, *first);
      });
    }
  }

  void admit(WaitingRoomSeat &seat, Waiting waiting, std::string_view peer) {
    seat.waiting = waiting;
    seat.endedByRoom = false;
    if (waiting != Waiting::AsViewer)
      seat.ticket = ++lastTicket;
    else
      seat.ticket = seat.viewerSince ? seat.viewerSince : (seat.viewerSince = ++lastTicket);
    seatAt(seat, waiting, std::string(peer));
  }

  bool unseat(WaitingRoomSeat &seat) {
    const auto found = guests.find(std::exchange(seat.ticket, 0));
    if (found == guests.end()) return false;
    unseatAt(found);
    return true;
  }

  bool moveTo(WaitingRoomSeat &seat, Waiting waiting) {
    const auto found = guests.find(seat.ticket);
    if (found == guests.end()) {
      seat.ticket = 0;
      return false;
    }
    std::string host = found->second.host;
    unseatAt(found);
    seat.waiting = waiting;
    seatAt(seat, waiting, std::move(host));
    return true;
  }

  /// Decided under the lock: the guest's own `leave` finds its place gone, and serves nothing. Its seat is told too,
  /// since a stop that reaches its thread between two runs ends nothing.
  void end(std::map<uint64_t, Guest>::iterator found) {
    found->second.seat->endedByRoom = true;
    stopThread(found->second.pid);
    unseatAt(found);
  }

  /// A client that takes its data at its pace is being served, and a newcomer of its own address is refused rather.
  bool endFirstOf(std::string_view host) {
    rankNewcomers();
    const auto found = hosts.find(host);
    if (found == hosts.end()) return false;
    const auto guest = guests.find(found->second.tickets.begin()->second);
    if (guest->second.seat->waiting == Waiting::ClientAtItsPace) return false;
    end(guest);
    return true;
  }

  void endFirst() {
    rankNewcomers();
    if (order.empty()) return;
    end(guests.find(hosts.find(std::get<2>(*order.begin()))->second.tickets.begin()->second));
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

bool WaitingRoomSeat::waitAs(Waiting kind) {
  if (!ticket) return true;
  WaitingRoom &room = immortal<WaitingRoom>();
  const std::lock_guard lock(room.mutex);
  return room.moveTo(*this, kind);
}

bool closeWaitingConnectionOf(std::string_view peer) {
  WaitingRoom &room = immortal<WaitingRoom>();
  const std::lock_guard lock(room.mutex);
  return room.endFirstOf(peer);
}

} // namespace Util
