// The connections that have been accepted and have not yet sent a whole request.
//
// Any host on the network can open such a connection for nothing, and each holds a thread and two descriptors. So
// together they may be only as many as a quarter of the descriptor limit: once that many wait, each newcomer ends the
// connection that has waited longest, and what the viewers who are being served need is never taken from them.
#pragma once

namespace Util {

/// The calling connector thread waits for its first request. When the room is full, the thread that has waited
/// longest is stopped.
void enterWaitingRoom();
/// The calling thread has its request, or ends. Nothing when it was not waiting.
void leaveWaitingRoom();

/// A connection thread's stay, which ends with its scope at the latest.
struct WaitingRoomStay {
  WaitingRoomStay() { enterWaitingRoom(); }
  ~WaitingRoomStay() { leaveWaitingRoom(); }
  WaitingRoomStay(const WaitingRoomStay &) = delete;
  WaitingRoomStay &operator=(const WaitingRoomStay &) = delete;
};

} // namespace Util
