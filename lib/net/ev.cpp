/*
 * Runs one thread's event loop around `poll`. Each `await` hands out an id left from an earlier
 * round, or else fires the due timers, collects the descriptors to watch, serves the send queues
 * and sleeps until the earliest of the caller's timeout, the next timer and the next queue
 * deadline. Ready descriptors then run their callback or leave their id in `readyIds`, which later
 * calls empty one at a time.
 */
#include "net/ev.h"

#include "base/immortal.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/threads.h"
#include "base/timing.h"
#include "net/udp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace Event {
namespace {

/// Raised by SIGCONT, and taken by the first loop that sees it.
struct Continued : Platform::WakeUp {};
std::atomic<const Continued *> continued{nullptr};

void contsig_handler(int) { continued.load()->raise(); }

// Clamped, because the unsigned difference of a deadline already past would wrap: 100 against a
// clock of 150 gives 0, not a huge wait.
uint64_t timeUntil(uint64_t due, uint64_t now) { return due > now ? due - now : 0; }

/// A time that lies as far ahead as asked, or further than any process lives.
uint64_t after(uint64_t time, uint64_t ms) { return time + std::min<uint64_t>(ms, INT64_MAX / 2); }

// An empty function becomes a null pointer, which is how `dispatch` tells a handler that only
// reports its id.
std::shared_ptr<Loop::Callback> shared(Loop::Callback callback) {
  return callback ? std::make_shared<Loop::Callback>(std::move(callback)) : nullptr;
}

} // namespace

void Loop::setup() {
  static std::once_flag handlerSet;
  std::call_once(handlerSet, [] {
    Util::immortal<Continued>().open();
    // Published after it is opened and before the handler is installed, so that `contsig_handler`
    // never loads a null pointer.
    continued = &Util::immortal<Continued>();
    struct sigaction action {};
    action.sa_handler = contsig_handler;
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
  });
}

uint64_t Loop::await(uint64_t timeoutMs) {
  // With ids 3 and 7 ready in one round, that call returns 3 and the next returns 7 from here,
  // without polling or firing timers.
  if (!readyIds.empty()) return takeReadyId();
  const uint64_t start = Util::bootMS();
  // Comes before the watch list is built, since a timer may add or remove descriptors.
  fireTimers(start);
  uint64_t deadline = after(start, timeoutMs);
  if (!timers.empty()) deadline = std::min(deadline, timers.begin()->first);

  std::vector<pollfd> watched = watchList();
  if (!watched.empty()) deadline = std::min(deadline, serveSendQueues());
  const Continued *const resumption = continued;
  // `poll` skips a negative descriptor, so a loop works without `setup`. The entry must stay last,
  // where `back` finds it.
  watched.push_back({resumption ? resumption->descriptor() : -1, POLLIN, 0});
  if (Util::pollUnlessStopped(watched, static_cast<int64_t>(timeUntil(deadline, Util::bootMS()))) < 0) {
    if (errno != ECANCELED && errno != EAGAIN) VESK_LOG(Warn, "Event loop error: %s", std::strerror(errno));
    return 0;
  }
  // Other descriptors that are ready stay so, and show up in the next poll.
  if (watched.back().revents && resumption->take()) return kContinued;
  watched.pop_back();
  if (!dropInvalid(watched)) dispatch(watched);
  return takeReadyId();
}

void Loop::add(Handlers &handlers, int fd, Handler handler) {
  if (!handlers.try_emplace(fd, std::move(handler)).second)
    VESK_LOG(Fail, "Cannot add handler for socket %d: another handler is already installed", fd);
}

void Loop::addSocket(uint64_t id, int fd) { add(readHandlers, fd, {.id = id}); }

void Loop::addSocket(int fd, Callback onReadable, void *argument) {
  add(readHandlers, fd, {.callback = shared(std::move(onReadable)), .argument = argument});
}

void Loop::addSendSocket(int fd, Callback onWritable, WriteTest wantsToWrite, void *argument) {
  add(writeHandlers, fd, {0, shared(std::move(onWritable)), std::move(wantsToWrite), argument});
}

void Loop::addSendQueue(Socket::UDPConnection *connection) {
  if (connection) sendQueues.insert(connection);
}

void Loop::remove(int fd) {
  readHandlers.erase(fd);
  writeHandlers.erase(fd);
  const auto queue = std::ranges::find(sendQueues, fd, &Socket::UDPConnection::getSock);
  if (queue != sendQueues.end()) delete sendQueues.extract(queue).value();
}

uint64_t Loop::addInterval(Timer timer, uint64_t intervalMs) {
  if (!intervalMs) return kNoInterval;
  intervals[nextIntervalId] = std::move(timer);
  timers.emplace(after(Util::bootMS(), intervalMs), nextIntervalId);
  return nextIntervalId++;
}

void Loop::removeInterval(uint64_t id) {
  intervals.erase(id);
  unschedule(id);
}

void Loop::rescheduleInterval(uint64_t id, uint64_t delayMs) {
  if (unschedule(id))
    timers.emplace(after(Util::bootMS(), delayMs), id);
  else
    VESK_LOG(Warn, "Could not reschedule non-scheduled timer %" PRIu64 "!", id);
}

// Scans all firings, as `timers` is sorted by due time and not by id. False when the id is unknown
// or its timer is running right now.
bool Loop::unschedule(uint64_t id) {
  return std::erase_if(timers, [id](const auto &firing) { return firing.second == id; });
}

void Loop::fireTimers(uint64_t now) {
  while (!timers.empty() && timers.begin()->first <= now) {
    const auto [due, id] = *timers.begin();
    timers.erase(timers.begin());
    VESK_LOG(VeryHigh, "Firing timer %" PRIu64, id);
    // Held here while it runs, because it may remove its own interval.
    Timer timer = std::move(intervals[id]);
    const uint64_t delayMs = timer();
    // The entry emptied by the move still stands unless the timer removed its interval, which must
    // then not be revived.
    if (delayMs && intervals.contains(id)) {
      intervals[id] = std::move(timer);
      // Due at 1000 with a delay of 100, a timer reached at 1250 fires for 1000, 1100 and 1200 in
      // this loop, and is next due at 1300.
      timers.emplace(after(due, delayMs), id);
    } else {
      VESK_LOG(VeryHigh, "Stopping timer %" PRIu64, id);
      intervals.erase(id);
    }
  }
}

std::vector<pollfd> Loop::watchList() {
  std::vector<pollfd> watched;
  watched.reserve(readHandlers.size() + writeHandlers.size() + 1);
  for (const auto &[fd, handler] : readHandlers) watched.push_back({fd, POLLIN, 0});
  for (const auto &[fd, handler] : writeHandlers) {
    if (!handler.wantsToWrite || handler.wantsToWrite(handler.argument)) watched.push_back({fd, POLLOUT, 0});
  }
  return watched;
}

/// Returns when the queues next need attention, on the boot clock.
uint64_t Loop::serveSendQueues() {
  uint64_t next = UINT64_MAX;
  for (Socket::UDPConnection *queue : sendQueues) {
    const uint64_t now = Util::bootMS();
    if (queue->timerFinDeadline && queue->timerFinDeadline <= now) queue->handshake();
    if (queue->timerFinDeadline > now) next = std::min(next, queue->timerFinDeadline);
    uint64_t paceMicros;
    while (!(paceMicros = queue->timeToNextPace())) queue->sendPaced(0);
    // Rounded down, so 2500 microseconds become 2 ms and the loop wakes early rather than late.
    next = std::min(next, after(now, paceMicros / 1000));
  }
  return next;
}

bool Loop::dropInvalid(std::span<const pollfd> watched) {
  bool dropped = false;
  for (const pollfd &entry : watched) {
    if (!(entry.revents & POLLNVAL)) continue;
    VESK_LOG(Warn, "File descriptor %d (returning %" PRIu64 ") became invalid; removing from list", entry.fd,
             handlersOf(entry)[entry.fd].id);
    handlersOf(entry).erase(entry.fd);
    dropped = true;
  }
  return dropped;
}

void Loop::dispatch(std::span<const pollfd> watched) {
  for (const pollfd &entry : watched) {
    // Looked up afresh, as an earlier callback of this round may have removed the handler. Errors
    // and hang-ups count as ready too.
    const auto found = handlersOf(entry).find(entry.fd);
    if (!entry.revents || found == handlersOf(entry).end()) continue;
    // Shared for the call, because a callback may remove its own handler.
    if (const auto callback = found->second.callback)
      (*callback)(found->second.argument);
    else
      readyIds.insert(found->second.id);
  }
}

uint64_t Loop::takeReadyId() { return readyIds.empty() ? 0 : readyIds.extract(readyIds.begin()).value(); }

} // namespace Event
