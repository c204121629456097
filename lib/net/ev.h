// One thread's wait on many things: descriptors, repeating timers and paced UDP send queues.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <span>
#include <vector>

namespace Socket {
class UDPConnection;
}

namespace Event {

/// Belongs to one thread. Callbacks may add and remove registrations, their own included.
class Loop {
public:
  using Callback = std::function<void(void *)>;
  using WriteTest = std::function<bool(void *)>;
  /// Returns the milliseconds to its next firing, or 0 to end.
  using Timer = std::function<uint64_t()>;

  /// What `await` gives after SIGCONT.
  static constexpr uint64_t kContinued = UINT64_MAX;
  /// What `addInterval` gives for an interval of 0.
  static constexpr uint64_t kNoInterval = UINT64_MAX;

  /// Installs the process's handler of SIGCONT, once. The signal then ends the wait of one loop.
  void setup();

  /// Fires the timers that are due, waits at most `timeoutMs` or until the next one is, and runs the callbacks of
  /// ready descriptors. Returns the smallest id of a ready descriptor that has no callback, else 0.
  /// A stopped thread does not wait, so a caller that repeats this must look at `Util::stopRequested`.
  uint64_t await(uint64_t timeoutMs);

  /// A descriptor has one handler for reading and one for writing; a second one is refused.
  void addSocket(uint64_t id, int fd);
  void addSocket(int fd, Callback onReadable, void *argument = nullptr);
  /// The descriptor is watched only while `wantsToWrite` says so.
  void addSendSocket(int fd, Callback onWritable, WriteTest wantsToWrite, void *argument = nullptr);
  /// Paces out the queued packets of `connection`, as long as any descriptor is watched.
  void addSendQueue(Socket::UDPConnection *connection);
  /// Drops both handlers, and *deletes* the connection of a send queue on that descriptor.
  void remove(int fd);

  /// Firings count from when they were due, so a late loop catches up.
  uint64_t addInterval(Timer timer, uint64_t intervalMs);
  void removeInterval(uint64_t id);
  void rescheduleInterval(uint64_t id, uint64_t delayMs);

private:
  struct Handler {
    uint64_t id = 0;
    std::shared_ptr<Callback> callback = {};
    WriteTest wantsToWrite = {};
    void *argument = nullptr;
  };
  using Handlers = std::map<int, Handler>;

  static void add(Handlers &handlers, int fd, Handler handler);
  Handlers &handlersOf(const pollfd &watched) { return watched.events == POLLIN ? readHandlers : writeHandlers; }
  void fireTimers(uint64_t now);
  bool unschedule(uint64_t id);
  std::vector<pollfd> watchList();
  uint64_t serveSendQueues();
  bool dropInvalid(std::span<const pollfd> watched);
  void dispatch(std::span<const pollfd> watched);
  uint64_t takeReadyId();

  std::set<Socket::UDPConnection *> sendQueues;
  Handlers readHandlers;
  Handlers writeHandlers;
  std::set<uint64_t> readyIds;
  /// Interval ids by due time.
  std::multimap<uint64_t, uint64_t> timers;
  std::map<uint64_t, Timer> intervals;
  uint64_t nextIntervalId = 0;
};

} // namespace Event
