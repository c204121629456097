/*
 * Lets threads of one process share counting semaphores by name. A registry leads from each name
 * to one shared count. Units are taken without a lock, by lowering that atomic count; a waiting
 * handle that finds none sleeps on an event that each successful post raises. A handle also counts
 * the units it took, so that closing can give them back before it detaches. The registry's mutex
 * guards the map and the holder numbers, not the counts.
 */
#include "ipc/semaphore.h"

#include "base/immortal.h"
#include "base/log.h"
#include "ipc/event.h"

#include <map>
#include <utility>

namespace IPC {

struct InProcSem {
  explicit InProcSem(uint32_t count) : count(count) {}

  // A failed exchange reloads `seen`, so the loop ends either with one unit taken or at a count of
  // 0, which is not lowered further: of two threads that see 1, one gets it and the other then
  // sees 0 and returns false.
  bool take() {
    uint32_t seen = count.load();
    while (seen && !count.compare_exchange_weak(seen, seen - 1)) {
    }
    return seen != 0;
  }

  std::atomic<uint32_t> count;
  /// Guarded by `semRegistryMtx`.
  size_t holders = 0;
  Event posted;
};

namespace {

constexpr uint64_t kBackoffMs = 2494;

struct Semaphores {
  std::mutex semRegistryMtx;
  std::map<std::string, std::shared_ptr<InProcSem>> semRegistry;
  Event created;
};

Semaphores &semaphores() { return Util::immortal<Semaphores>(); }

} // namespace

semaphore::semaphore(const char *name, int flags, unsigned short mode, unsigned int value, bool noWait) {
  open(name, flags, mode, value, noWait);
}

semaphore::semaphore(const semaphore &other) { *this = other; }

semaphore &semaphore::operator=(const semaphore &other) {
  if (this == &other) return *this;
  // Has to run before the lock is taken, because `detach` locks the same mutex, which is not
  // recursive.
  close();
  const std::lock_guard lock(semaphores().semRegistryMtx);
  name = other.name;
  entry = other.entry;
  if (entry) ++entry->holders;
  return *this;
}

void semaphore::open(const char *wanted, int flags, unsigned short, unsigned int value, bool noWait) {
  close();
  if (!wanted || !*wanted) return;
  semaphores().created.waitFor(noWait ? 0 : kBackoffMs, [&] { return attach(wanted, flags & O_CREAT, value); });
}

void semaphore::openLock(const std::string &lockName) { open(lockName.c_str(), O_CREAT | O_RDWR, 0777, 1); }

void semaphore::wait() {
  if (!entry) return;
  // The event's count is read before each try, so a post that falls between a failed try and the
  // wait has already moved it on, and the wait returns.
  for (uint64_t seenCount = entry->posted.count(); !tryWait(); seenCount = entry->posted.count()) {
    entry->posted.waitBeyondDespiteStop(seenCount);
  }
}

uint64_t semaphore::wait(uint64_t units) {
  for (uint64_t i = 0; i < units; ++i) wait();
  return units;
}

bool semaphore::tryWait() {
  if (!entry || !entry->take()) return false;
  ++holds;
  return true;
}

bool semaphore::tryWait(uint64_t ms) {
  return entry && entry->posted.waitFor(ms, [this] { return tryWait(); });
}

void semaphore::post() {
  // Units are held only while attached, so this test also covers a missing `entry`.
  if (!holds) {
    VESK_LOG(Fail, "Attempted to unlock a non-locked semaphore: '%s'!", name.c_str());
    return;
  }
  --holds;
  ++entry->count;
  entry->posted.raise();
}

uint64_t semaphore::post(uint64_t units) {
  for (uint64_t i = 0; i < units; ++i) post();
  return units;
}

int semaphore::getVal() const { return entry ? static_cast<int>(entry->count.load()) : 0; }

void semaphore::close() {
  // The argument is a copy, so for 3 held units the loop still runs 3 times while `holds` falls to
  // 0.
  post(holds);
  detach(false);
}

bool semaphore::attach(const std::string &wanted, bool create, unsigned int value) {
  std::unique_lock lock(semaphores().semRegistryMtx);
  auto &registry = semaphores().semRegistry;
  const auto found = registry.find(wanted);
  const bool missing = found == registry.end();
  if (missing && !create) return false;
  entry = missing ? registry.emplace(wanted, std::make_shared<InProcSem>(value)).first->second : found->second;
  ++entry->holders;
  name = wanted;
  lock.unlock();
  if (missing) semaphores().created.raise();
  return true;
}

void semaphore::detach(bool removeName) {
  if (!entry) return;
  const std::lock_guard lock(semaphores().semRegistryMtx);
  auto &registry = semaphores().semRegistry;
  if (--entry->holders == 0 || removeName) {
    // After an unlink the name may lead to a newer semaphore, which must stay registered.
    const auto found = registry.find(name);
    if (found != registry.end() && found->second == entry) registry.erase(found);
  }
  entry.reset();
  holds = 0;
  name.clear();
}

} // namespace IPC
