/*
 * Work runs in the order it was posted, and `mutex_` guards the entries, the open flag and the
 * outcomes that waiting threads watch.
 */
#include "window/main_queue.h"

#include <thread>

namespace Renda {
namespace {

/// Static objects are made on the main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

} // namespace

bool MainQueue::post(Work work) { return submit(std::move(work), false); }
bool MainQueue::postAndWait(Work work) { return submit(std::move(work), true); }

bool MainQueue::submit(Work work, bool wait) {
  // Queued, a wait here would never end, as this is the thread that runs the entries.
  if (std::this_thread::get_id() == kMainThread) {
    work();
    return true;
  }
  std::unique_lock lock(mutex_);
  if (!open_) return false;
  Outcome outcome = Outcome::Pending;
  entries_.push_back({std::move(work), wait ? &outcome : nullptr});
  waker_.wake();
  if (wait) settled_.wait(lock, [&] { return outcome != Outcome::Pending; });
  // Without a wait it is still `Pending`, so true then means only queued.
  return outcome != Outcome::Dropped;
}

void MainQueue::runPending() {
  std::unique_lock lock(mutex_);
  if (!entries_.empty()) waker_.clear();
  // Work posted meanwhile is left for the next call, and the work may itself close the queue,
  // which empties it early.
  for (size_t count = entries_.size(); count && !entries_.empty(); --count) {
    const Entry entry = std::move(entries_.front());
    entries_.pop_front();
    lock.unlock();
    entry.work();
    lock.lock();
    if (entry.outcome) *entry.outcome = Outcome::Done;
    settled_.notify_all();
  }
}

void MainQueue::setOpen(bool open) {
  const std::lock_guard lock(mutex_);
  open_ = open;
  if (open) return;
  waker_.clear();
  for (const Entry &entry : std::exchange(entries_, {}))
    if (entry.outcome) *entry.outcome = Outcome::Dropped;
  settled_.notify_all();
}

} // namespace Renda
