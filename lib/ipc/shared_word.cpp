#include "ipc/shared_word.h"

#include <array>
#include <cstring>
#include <thread>

namespace IPC {

namespace {

/// A lock held only while a few bytes are copied, so waiting spins instead of sleeping. It needs no constructor or
/// destructor, which lets detached threads use it before and after main.
class alignas(detail::kCacheLine) Stripe {
public:
  void lock() {
    for (unsigned spins = 0; held_.exchange(true, std::memory_order_acquire);) {
      while (held_.load(std::memory_order_relaxed)) {
        if (++spins % kSpinsBeforeYield == 0) {
          std::this_thread::yield();
        } else {
          pause();
        }
      }
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

private:
  static constexpr unsigned kSpinsBeforeYield = 64;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::atomic<bool> held_{false};
};

constexpr size_t kStripes = 251; // A prime, since pages start at multiples of 4096.
constinit std::array<Stripe, kStripes> stripes;

Stripe &lockOf(const void *word) { return stripes[reinterpret_cast<uintptr_t>(word) % kStripes]; }

char loadByte(const char *byte) { return __atomic_load_n(byte, __ATOMIC_RELAXED); }

} // namespace

void loadLocked(const void *word, void *value, size_t size) {
  const std::lock_guard lock(lockOf(word));
  std::memcpy(value, word, size);
}

void storeLocked(void *word, const void *value, size_t size) {
  const std::lock_guard lock(lockOf(word));
  std::memcpy(word, value, size);
}

void storeBytes(char *target, std::string_view bytes) {
  for (const char byte : bytes) __atomic_store_n(target++, byte, __ATOMIC_RELAXED);
}

std::string loadBytes(const char *source, size_t size) {
  std::string bytes(size, '\0');
  for (char &byte : bytes) byte = loadByte(source++);
  return bytes;
}

size_t textLength(const char *source, size_t limit) {
  size_t length = 0;
  while (length < limit && loadByte(source + length)) ++length;
  return length;
}

} // namespace IPC
