// The one accessor for words in a page that another thread may change.
//
// Record tables pack their counters and fields without alignment, so `std::atomic` cannot lie over
// them. Here a load never sees half a store, stores release and loads acquire, at any address. A
// word must always be accessed with the same address and width.
//
// The counts and locks that guard a word are the process's own, so they guard it only against threads
// of this process. In a page that another process maps too, as it may map the file of a `sharedFile`,
// only the words inside one aligned quadword are safe from its stores; any other may be seen torn.
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SANITIZE_THREAD__)
#define VESK_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VESK_THREAD_SANITIZER
#endif
#endif

namespace IPC {

namespace detail {

constexpr size_t kCacheLine = 64, kQuadword = 8;

// x86-64 moves a word inside one aligned quadword in one piece, and orders the moves as we need.
// Intel's processors also move one inside a cache line whole, but AMD's promise no more than the
// quadword, and tear such a word now and then: such a word goes by the count of its stripe. The
// thread sanitizer knows none of this, so under it these words take a lock instead.
//
// The counts hold only on x86-64, and only with today's compilers. In ISO C++ a reader's copy between
// its two reads of the count races the writer's copy, which is undefined behaviour; and the writer's
// odd count has no release fence before its data, so only x86-64's own order keeps the data from
// being seen before the count. A port to another processor would need the copies made of relaxed
// atomic loads and stores, and a release fence after the count is made odd; until it has them it
// takes the locks. The thread sanitizer never checks the counted path, since under it words take the
// locks: only the torn-word tests, in the builds without it, do.
#if defined(__x86_64__) && !defined(VESK_THREAD_SANITIZER)
#define VESK_COUNTED_WORDS
constexpr bool kUnalignedMovesAreWhole = true;
#else
constexpr bool kUnalignedMovesAreWhole = false;
#endif

template <typename Word>
struct [[gnu::packed, gnu::may_alias]] Unaligned {
  Word value;
};

template <typename Word>
bool movesWhole(const void *address) {
  const auto position = reinterpret_cast<uintptr_t>(address);
  return kUnalignedMovesAreWhole ? position % kQuadword <= kQuadword - sizeof(Word) : position % sizeof(Word) == 0;
}

/// Where moves are whole, a word that they may tear goes by a count of the stripe that its address
/// falls in: a writer makes it odd while it stores, and even again after; a reader loads until it
/// has seen the same even count before and after. Readers write nothing, so they never wait for each
/// other and a page mapped read-only can be read. They still cost the writer: each read takes a copy of
/// the count's cache line, which the writer must claim back twice a store. A writer alone stored such a
/// word 110 to 130 M times a second, beside one reader 12 to 22 M and beside 14 readers 1.6 to 5 M, a
/// 25th to a 75th, while those 14 loaded it 24 to 265 M times a second together; a word inside one
/// quadword kept 380 to 1,700 M stores a second beside 14 readers (`bench_shared_word`, nine runs on a
/// 15-processor AMD EPYC virtual machine at a load of 11 to 16).
struct alignas(kCacheLine) Stripe {
  std::atomic<uint64_t> count{0};
};
constexpr size_t kStripes = 251; // A prime, since pages start at multiples of 4096.
/// One for the process, in the library that defines it.
extern std::array<Stripe, kStripes> stripes;

inline std::atomic<uint64_t> &countOf(const void *word) {
  return stripes[reinterpret_cast<uintptr_t>(word) % kStripes].count;
}

/// A writer is between two instructions: spins, and lets others run after a while, in case that
/// writer's thread was taken off its processor.
void pause(unsigned &spins);

/// `copy` runs between two reads of the same even count, as often as it takes.
template <typename Copy>
void loadCounted(const void *address, Copy copy) {
  const std::atomic<uint64_t> &count = countOf(address);
  for (unsigned spins = 0;; pause(spins)) {
    const uint64_t before = count.load(std::memory_order_acquire);
    if (before % 2) continue;
    copy();
    // x86-64 keeps loads in order; the compiler must keep the copy between the two counts.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (count.load(std::memory_order_relaxed) == before) return;
  }
}

/// `copy` runs once, while the count is odd and no other writer holds it.
template <typename Copy>
void storeCounted(void *address, Copy copy) {
  std::atomic<uint64_t> &count = countOf(address);
  uint64_t before = count.load(std::memory_order_relaxed);
  for (unsigned spins = 0; before % 2 || !count.compare_exchange_weak(before, before + 1, std::memory_order_acquire);
       pause(spins)) {
    before = count.load(std::memory_order_relaxed);
  }
  copy();
  count.store(before + 2, std::memory_order_release);
}

} // namespace detail

/// A word of any width, copied whole: a load never sees a store half done.
void loadWhole(const void *word, void *value, size_t size);
void storeWhole(void *word, const void *value, size_t size);

template <std::integral Word>
Word loadWord(const void *address) {
  Word value;
  if (!detail::movesWhole<Word>(address)) [[unlikely]] {
    if constexpr (detail::kUnalignedMovesAreWhole)
      detail::loadCounted(address,
                          [&] { value = static_cast<const volatile detail::Unaligned<Word> *>(address)->value; });
    else
      loadWhole(address, &value, sizeof value);
  } else if constexpr (detail::kUnalignedMovesAreWhole) {
    value = static_cast<const volatile detail::Unaligned<Word> *>(address)->value;
    std::atomic_signal_fence(std::memory_order_acquire);
  } else {
    value = __atomic_load_n(static_cast<const Word *>(address), __ATOMIC_ACQUIRE);
  }
  return value;
}

/// The width is never deduced: `storeWord<uint32_t>(address, value)`.
template <std::integral Word>
void storeWord(void *address, std::type_identity_t<Word> value) {
  if (!detail::movesWhole<Word>(address)) [[unlikely]] {
    if constexpr (detail::kUnalignedMovesAreWhole)
      detail::storeCounted(address, [&] { static_cast<volatile detail::Unaligned<Word> *>(address)->value = value; });
    else
      storeWhole(address, &value, sizeof value);
  } else if constexpr (detail::kUnalignedMovesAreWhole) {
    std::atomic_signal_fence(std::memory_order_release);
    static_cast<volatile detail::Unaligned<Word> *>(address)->value = value;
  } else {
    __atomic_store_n(static_cast<Word *>(address), value, __ATOMIC_RELEASE);
  }
}

/// A word that only the calling thread stores, so that no store can race the load and it needs no lock. The thread
/// sanitizer cannot see that, and takes the lock as always.
template <std::integral Word>
Word loadOwnWord(const void *address) {
  if constexpr (detail::kUnalignedMovesAreWhole) {
    if (!detail::movesWhole<Word>(address)) [[unlikely]] {
      Word value;
      __builtin_memcpy(&value, address, sizeof value);
      return value;
    }
  }
  return loadWord<Word>(address);
}

/// Sets bits in a byte that several threads write; answers what it held before.
inline uint8_t setBits(void *byte, uint8_t bits) {
  return __atomic_fetch_or(static_cast<uint8_t *>(byte), bits, __ATOMIC_ACQ_REL);
}

/// Writes `value` only if the byte still holds `expected`.
inline bool exchangeByte(void *byte, uint8_t expected, uint8_t value) {
  return __atomic_compare_exchange_n(static_cast<uint8_t *>(byte), &expected, value, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

/// Texts and raw bytes go byte by byte: a racing reader may see a mix of old and new, never more.
void storeBytes(char *target, std::string_view bytes);
std::string loadBytes(const char *source, size_t size);
/// The bytes before the first zero, at most `limit`.
size_t textLength(const char *source, size_t limit);

} // namespace IPC
