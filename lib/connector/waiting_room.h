// The connections that wait for a request: accepted and silent so far, idle between two requests, or an idle
// websocket.
//
// Any host on the network can open such a connection for nothing, and each holds a thread and two descriptors. So
// together they may be only so many. Once the room is full, each newcomer ends the connection that has been idle
// longest after a request of its own, since its client opens another when it needs one (a keep-alive connection is
// only a saving); when none has been served, the one that has waited longest for its first request goes. What the
// viewers who are being served need is never taken from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Util {

/// A connection's place in the room, which it holds only while it waits. The room ends a connection by stopping the
/// thread that took the place.
class WaitingRoomSeat {
public:
  WaitingRoomSeat() = default;
  ~WaitingRoomSeat() { leave(); }
  WaitingRoomSeat(const WaitingRoomSeat &) = delete;
  WaitingRoomSeat &operator=(const WaitingRoomSeat &) = delete;

  /// Nothing while seated. `served` tells that the connection has had an answer; `peer` is its address in binary form.
  void enter(bool served, std::string_view peer);
  /// False when the room has ended the connection while it waited: what it read since must not be served.
  bool leave();
  bool seated() const { return ticket != 0; }

private:
  uint64_t ticket = 0;
  bool served = false;
};

/// Ends the waiting connection of `peer` that the room would end first; false when that address has none.
bool closeWaitingConnectionOf(std::string_view peer);

} // namespace Util
