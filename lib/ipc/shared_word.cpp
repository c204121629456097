#include "ipc/shared_word.h"

#include "base/immortal.h"

#include <array>
#include <cstring>
#include <mutex>
#include <thread>

namespace IPC {

namespace {

char loadByte(const char *byte) { return __atomic_load_n(byte, __ATOMIC_RELAXED); }

} // namespace

#ifdef VESK_COUNTED_WORDS

// Constant-initialised, so that detached threads may use it before and after `main`.
constinit std::array<detail::Stripe, detail::kStripes> detail::stripes;

void detail::pause(unsigned &spins) {
  if (++spins % 64 == 0) {
    std::this_thread::yield();
  } else {
    __builtin_ia32_pause();
  }
}

void loadWhole(const void *word, void *value, size_t size) {
  detail::loadCounted(word, [&] { std::memcpy(value, word, size); });
}

void storeWhole(void *word, const void *value, size_t size) {
  detail::storeCounted(word, [&] { std::memcpy(word, value, size); });
}

#else

namespace {

/// Here a word is copied under a mutex: the thread sanitizer cannot follow the counts, and other processors reorder
/// what x86-64 keeps in order. Spinning would starve a crowd of threads under that sanitizer.
struct alignas(detail::kCacheLine) Locked {
  std::mutex mutex;
};

std::mutex &lockOf(const void *word) {
  return Util::immortal<std::array<Locked, detail::kStripes>>()[reinterpret_cast<uintptr_t>(word) % detail::kStripes]
      .mutex;
}

} // namespace

void loadWhole(const void *word, void *value, size_t size) {
  const std::lock_guard lock(lockOf(word));
  std::memcpy(value, word, size);
}

void storeWhole(void *word, const void *value, size_t size) {
  const std::lock_guard lock(lockOf(word));
  std::memcpy(word, value, size);
}

#endif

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
