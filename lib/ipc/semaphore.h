// Named counting semaphores, which connector threads use as locks.
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>

namespace IPC {

struct InProcSem;

/// A handle belongs to one thread at a time and can give back only the units that it took itself.
/// A semaphore lives as long as a handle is attached to it.
class semaphore {
public:
  semaphore() = default;
  semaphore(const char *name, int flags, unsigned short mode = 0, unsigned int value = 0, bool noWait = false);
  /// A copy is attached to the same semaphore and holds no units.
  semaphore(const semaphore &other);
  semaphore &operator=(const semaphore &other);
  ~semaphore() { close(); }

  /// With `O_CREAT` a missing semaphore is made with `value` units; otherwise it is waited for, about
  /// 2.5 s, unless `noWait` is set. The other flags and the mode mean nothing.
  void open(const char *name, int flags, unsigned short mode = 0, unsigned int value = 0, bool noWait = false);
  /// Opens or creates a lock that starts free.
  void openLock(const std::string &name);

  /// Not ended by a stop: the caller relies on having the unit afterwards.
  void wait();
  uint64_t wait(uint64_t units);
  bool tryWait();
  /// False after the time limit or a stop.
  bool tryWait(uint64_t ms);
  bool tryWaitOneSecond() { return tryWait(1000); }
  void post();
  uint64_t post(uint64_t units);

  /// The units available now.
  int getVal() const;
  bool locked() const { return holds != 0; }
  explicit operator bool() const { return entry != nullptr; }

  /// Gives back the held units and detaches.
  void close();
  /// Detaches; the held units stay taken.
  void abandon() { detach(false); }
  /// Like `abandon`, and later opens no longer find this semaphore.
  void unlink() { detach(true); }

private:
  bool attach(const std::string &wanted, bool create, unsigned int value);
  void detach(bool removeName);

  std::shared_ptr<InProcSem> entry;
  int holds = 0;
  std::string name;
};

/// Holds one unit for the length of a scope.
class semGuard {
public:
  explicit semGuard(semaphore *lock) : lock(lock) { lock->wait(); }
  semGuard(const semGuard &) = delete;
  semGuard &operator=(const semGuard &) = delete;
  ~semGuard() { lock->post(); }

private:
  semaphore *lock;
};

} // namespace IPC
