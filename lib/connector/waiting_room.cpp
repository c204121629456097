#include "connector/waiting_room.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/threads.h"
#include "base/timing.h"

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

constexpr size_t kKinds = static_cast<size_t>(Waiting::ClientAtItsPace) + 1;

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

struct WaitingRoom {
  struct Guest {
    int pid;
    WaitingRoomSeat *seat;
    /// When it came, in ms since boot.
    uint64_t since;
    /// The address in binary form, which is the host that the room looks at, as the share of each address is.
    std::string host;
  };
  /// Of one kind, by ticket: the first has waited longest, the last came last.
  using Guests = std::map<uint64_t, Guest>;
  using HostKey = std::tuple<std::string, Waiting, uint64_t>;
  /// Where a guest stands in the order in which the room ends them, the least first.
  using Rank = std::pair<int, uint64_t>;

  std::mutex mutex;
  uint64_t lastTicket = 0;
  size_t count = 0;
  std::array<Guests, kKinds> guests;
  /// The same guests by host, so that those of a host are found without going through all.
  std::set<HostKey, std::less<>> byHost;
  /// How many places each host holds.
  std::map<std::string, size_t, std::less<>> placesOf;
  /// The same, those that hold most first.
  std::set<std::pair<size_t, std::string>, std::greater<>> byPlaces;

  static bool lastGoesFirst(Waiting waiting) { return waiting == Waiting::AsViewer; }

  /// A stranger that has sent no request and one whose client takes nothing go by how long they have waited alike: a
  /// viewer's new connection has waited least, and so outlasts a crowd of either from the same host. One that came a
  /// moment ago goes after the viewers.
  Rank rankOf(Waiting waiting, uint64_t ticket) const {
    switch (waiting) {
    case Waiting::AfterAnswer: return {0, ticket};
    case Waiting::FirstRequest:
      if (guests[static_cast<size_t>(waiting)].find(ticket)->second.since + kNewcomerMs > bootMS()) return {3, ticket};
      return {1, ticket};
    case Waiting::ClientToRead: return {1, ticket};
    case Waiting::AsViewer: break;
    case Waiting::ClientAtItsPace: return {4, ticket};
    }
    return {2, UINT64_MAX - ticket};
  }

  void seatAt(WaitingRoomSeat &seat, Waiting waiting, std::string host) {
    byHost.emplace(host, waiting, seat.ticket);
    size_t &places = placesOf[host];
    if (places) byPlaces.erase(std::pair(places, host));
    byPlaces.emplace(++places, host);
    guests[static_cast<size_t>(waiting)].emplace(seat.ticket, Guest{getPid(), &seat, bootMS(), std::move(host)});
    ++count;
  }

  void unseatAt(Waiting waiting, Guests::iterator found) {
    const std::string &host = found->second.host;
    byHost.erase(HostKey(host, waiting, found->first));
    const auto places = placesOf.find(host);
    byPlaces.erase(std::pair(places->second, host));
    if (--places->second)
      byPlaces.emplace(places->second, host);
    else
      placesOf.erase(places);
    guests[static_cast<size_t>(waiting)].erase(found);
    --count;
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
    Guests &ofKind = guests[static_cast<size_t>(seat.waiting)];
    const auto found = ofKind.find(std::exchange(seat.ticket, 0));
    if (found == ofKind.end()) return false;
    unseatAt(seat.waiting, found);
    return true;
  }

  bool moveTo(WaitingRoomSeat &seat, Waiting waiting) {
    Guests &ofKind = guests[static_cast<size_t>(seat.waiting)];
    const auto found = ofKind.find(seat.ticket);
    if (found == ofKind.end()) {
      seat.ticket = 0;
      return false;
    }
    std::string host = found->second.host;
    unseatAt(seat.waiting, found);
    seat.waiting = waiting;
    seatAt(seat, waiting, std::move(host));
    return true;
  }

  /// Decided under the lock: the guest's own `leave` finds its place gone, and serves nothing. Its seat is told too,
  /// since a stop that reaches its thread between two runs ends nothing.
  void end(Waiting waiting, Guests::iterator found) {
    found->second.seat->endedByRoom = true;
    stopThread(found->second.pid);
    unseatAt(waiting, found);
  }

  /// The guest of `host` that the room would end first, if it has one.
  std::optional<std::pair<Waiting, uint64_t>> firstOf(std::string_view host) const {
    std::optional<std::pair<Waiting, uint64_t>> first;
    for (size_t kind = 0; kind < kKinds; ++kind) {
      const auto waiting = static_cast<Waiting>(kind);
      const auto from = byHost.lower_bound(std::tuple(host, waiting, uint64_t{0}));
      const auto to = byHost.upper_bound(std::tuple(host, waiting, UINT64_MAX));
      if (from == to) continue;
      const uint64_t ticket = std::get<2>(*(lastGoesFirst(waiting) ? std::prev(to) : from));
      if (!first || rankOf(waiting, ticket) < rankOf(first->first, first->second)) first.emplace(waiting, ticket);
    }
    return first;
  }

  /// A client that takes its data at its pace is being served, and a newcomer of its own address is refused rather.
  bool endFirstOf(std::string_view host) {
    const auto first = firstOf(host);
    if (!first || first->first == Waiting::ClientAtItsPace) return false;
    end(first->first, guests[static_cast<size_t>(first->first)].find(first->second));
    return true;
  }

  /// Of the host that holds most places, whatever their kinds, the guest that the room would end first. A crowd's hosts
  /// each hold dozens, while a viewer's new connection, a paused viewer or an open page come from a host that holds a
  /// few; among hosts that hold as many, the guest that goes first of all of theirs.
  void endFirst() {
    if (byPlaces.empty()) return;
    const size_t most = byPlaces.begin()->first;
    std::optional<std::tuple<Rank, Waiting, uint64_t>> chosen;
    const auto consider = [&](Waiting waiting, uint64_t ticket) {
      if (const Rank rank = rankOf(waiting, ticket); !chosen || rank < std::get<0>(*chosen))
        chosen.emplace(rank, waiting, ticket);
    };
    // A few such hosts are looked up each; where many hold as many, one of them soon comes in the order of all.
    constexpr size_t kLookedUp = 8;
    auto host = byPlaces.begin();
    for (size_t looked = 0; host != byPlaces.end() && host->first == most && looked < kLookedUp; ++host, ++looked) {
      const auto first = firstOf(host->second);
      consider(first->first, first->second);
    }
    if (host != byPlaces.end() && host->first == most) {
      chosen.reset();
      const auto holdsMost = [&](const auto &guest) { return placesOf.find(guest.second.host)->second == most; };
      for (size_t kind = 0; kind < kKinds; ++kind) {
        const auto waiting = static_cast<Waiting>(kind);
        const Guests &ofKind = guests[kind];
        if (lastGoesFirst(waiting)) {
          if (const auto found = std::find_if(ofKind.rbegin(), ofKind.rend(), holdsMost); found != ofKind.rend())
            consider(waiting, found->first);
        } else if (const auto found = std::find_if(ofKind.begin(), ofKind.end(), holdsMost); found != ofKind.end()) {
          consider(waiting, found->first);
        }
      }
    }
    if (chosen) end(std::get<1>(*chosen), guests[static_cast<size_t>(std::get<1>(*chosen))].find(std::get<2>(*chosen)));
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
