// The connections that wait on their client: accepted and silent so far, idle between two requests, an idle
// websocket, or one whose client has taken nothing of its answer for a while.
//
// Any host on the network can open such a connection for nothing, and each holds a thread and two descriptors. So
// together they may be only so many. Once the room is full, each newcomer ends a connection of the address that holds
// most places, whatever their kinds: a crowd's addresses hold dozens, while a viewer's new connection, a paused viewer
// or an open page come from an address that holds a few. Of that address, the room ends the one that it can spare
// best, by what it waits for (`Waiting`, in that order, but for the two kinds of stranger that go by their wait alike)
// and then by how long it has waited; among addresses that hold as many, the one that goes first of all of theirs, so
// that a crowd spread one connection to an address ends its own before any viewer. A connection that counts as a
// viewer goes after every stranger of its address, and one whose client takes its data at its own pace after every
// other. What the viewers who are being served need is never taken from them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace Util {

/// What a connection waits for, in the order in which a full room ends them.
enum class Waiting : uint8_t {
  /// Its next request, after an answer: its client opens another connection when it needs one, since a keep-alive
  /// connection is only a saving. The one that has waited longest goes first.
  AfterAnswer,
  /// Its first request. With those of the next kind, the one that has waited longest goes first; one that came a moment
  /// ago, whose client has yet to send what it connected for, goes only after the viewers.
  FirstRequest,
  /// Its client to take more of an answer, of which it has taken nothing for a while: a player that is paused, or a
  /// reader that has stopped. Each time the client takes some, it waits afresh, so of those that take nothing the one
  /// that has waited longest goes first, beside those that have sent no request.
  ClientToRead,
  /// Anything, while it counts as a viewer: the page's status socket, a websocket viewer that is paused or whose client
  /// takes nothing. The one that came last goes first, so that a crowd of new ones cannot end a page that was open
  /// before them.
  AsViewer,
  /// Its client to take more of an answer, as it does every moment or so: a player that reads at its film's rate, or a
  /// viewer on a slow link, waits so for room in the send buffer each time it takes some. It is counted, so that
  /// readers that stop and come again hold no more threads than the room's, but it goes only once nothing else of its
  /// address waits, and the one that has waited longest first. While anything else of its address waits, it is no
  /// place of that address: a player's new connection beside the one of the segment that it reads is as good as any.
  /// Where nothing else waits, one of them is none: a player reads one segment while the answer of the next is on its
  /// way.
  ClientAtItsPace,
};

/// A connection's place in the room, which it holds only while it waits. The room ends a connection by stopping the
/// thread that took the place, and by telling the seat, which holds when that thread is between runs.
class WaitingRoomSeat {
public:
  WaitingRoomSeat() = default;
  ~WaitingRoomSeat() { static_cast<void>(leave()); }
  WaitingRoomSeat(const WaitingRoomSeat &) = delete;
  WaitingRoomSeat &operator=(const WaitingRoomSeat &) = delete;

  /// Nothing while seated. `peer` is the connection's address in binary form.
  void enter(Waiting waiting, std::string_view peer);
  /// False when the room has ended the connection while it waited: what it read since must not be served, and the
  /// one who holds the seat closes the connection.
  [[nodiscard]] bool leave();
  /// Waits on as `waiting`, in the place that it holds; false as `leave`.
  [[nodiscard]] bool waitAs(Waiting waiting);
  bool seated() const { return ticket != 0; }
  /// The room has ended the connection, which has yet to leave.
  bool ended() const { return endedByRoom.load(std::memory_order_relaxed); }

private:
  friend struct WaitingRoom;

  uint64_t ticket = 0;
  Waiting waiting = Waiting::FirstRequest;
  /// The ticket with which this seat first waited as a viewer, which orders it among viewers for its whole life.
  uint64_t viewerSince = 0;
  std::atomic<bool> endedByRoom = false;
};

/// Ends the waiting connection of `peer` that the room would end first; false when that address has none, or none but
/// clients that take their data at their pace.
bool closeWaitingConnectionOf(std::string_view peer);

} // namespace Util
