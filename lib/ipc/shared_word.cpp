#include "ipc/shared_word.h"

#include "base/immortal.h"

#include <array>
#include <cstring>
#include <mutex>

namespace IPC {

namespace {

struct alignas(detail::kCacheLine) Stripe {
  std::mutex mutex;
};

std::mutex &lockOf(const void *word) {
  constexpr size_t kStripes = 251; // A prime, since pages start at multiples of 4096.
  return Util::immortal<std::array<Stripe, kStripes>>()[reinterpret_cast<uintptr_t>(word) % kStripes].mutex;
}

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
