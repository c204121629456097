#include "ipc/shared_word.h"

#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101;

/// Stores words of one repeated byte, each time the next byte, until it is stopped.
std::jthread writerOf(char *word) {
  return std::jthread([word](std::stop_token stop) {
    for (uint8_t byte = 0; !stop.stop_requested(); ++byte) IPC::storeWord<uint64_t>(word, byte * kEveryByte);
  });
}

/// Loads the word at least 200,000 times, and until it has seen it change 1,000 times: a reader that ran before its
/// writer had a processor, or after it was taken off one, would meet no store half done.
int tornLoadsOf(const char *word) {
  while (!IPC::loadWord<uint64_t>(word)) std::this_thread::yield();
  int torn = 0;
  uint64_t last = 0;
  for (int loads = 0, changes = 0; loads < 200'000 || changes < 1'000; ++loads) {
    const auto loaded = IPC::loadWord<uint64_t>(word);
    torn += loaded != (loaded & 0xFF) * kEveryByte;
    changes += loaded != last;
    last = loaded;
  }
  return torn;
}

TEST(SharedWord, IsNeverTornAtAnyAddress) {
  for (const size_t offset : {0, 3, 13, 29, 57, 63}) {
    alignas(64) char line[128] = {};
    const std::jthread writer = writerOf(line + offset);
    EXPECT_EQ(tornLoadsOf(line + offset), 0) << "at " << offset;
  }
}

// The racing tests ask the processor, and one may never tear a word that others do. This one asks the rule, by
// holding a store half done. Only where words go by counts: a lock cannot be held half way.
#ifdef VESK_COUNTED_WORDS

/// What a load of `word` gives while a store of all ones into it is half done, as a processor that splits the move may
/// show it: the stripe counted odd by its writer, and the word's first bytes new, the rest still zero.
template <std::integral Word>
Word loadedWhileAStoreIsHalfDone(char *word) {
  constexpr Word kStored = ~Word{0};
  std::atomic<uint64_t> &count = IPC::detail::countOf(word);
  uint64_t even = count.load();
  EXPECT_TRUE(even % 2 == 0 && count.compare_exchange_strong(even, even + 1));
  std::memcpy(word, &kStored, sizeof kStored / 2);
  std::atomic<bool> started = false;
  std::promise<Word> loaded;
  std::future<Word> result = loaded.get_future();
  const std::jthread reader([&] {
    started = true;
    loaded.set_value(IPC::loadWord<Word>(word));
  });
  while (!started) std::this_thread::yield();
  // Given the time, a load that does not wait for the count returns with half the store; one that waits is still
  // waiting.
  result.wait_for(std::chrono::milliseconds(100));
  std::memcpy(word + sizeof kStored / 2, &kStored, sizeof kStored / 2);
  count.store(even + 2, std::memory_order_release);
  return result.get();
}

TEST(SharedWord, ALoadWaitsForAStoreThatAMoveMayTear) {
  // Words that do not lie inside one aligned quadword, within a cache line and across one.
  for (const size_t offset : {3, 13, 29, 57, 63}) {
    alignas(64) char line[128] = {};
    EXPECT_EQ(loadedWhileAStoreIsHalfDone<uint64_t>(line + offset), UINT64_MAX) << "at " << offset;
  }
  alignas(64) char line[128] = {};
  EXPECT_EQ(loadedWhileAStoreIsHalfDone<uint32_t>(line + 6), UINT32_MAX);
  EXPECT_EQ(loadedWhileAStoreIsHalfDone<uint16_t>(line + 23), UINT16_MAX);
}

#endif

TEST(SharedWord, IsNeverTornWhenTwoWritersShareAStripe) {
  // Words that lie a multiple of the stripe count apart share one; two writers must not store into it at once.
  constexpr size_t kApart = 251 * 2;
  for (const size_t offset : {3, 61}) {
    alignas(64) char area[kApart + 128] = {};
    const std::jthread first = writerOf(area + offset), second = writerOf(area + offset + kApart);
    EXPECT_EQ(tornLoadsOf(area + offset), 0) << "at " << offset;
    EXPECT_EQ(tornLoadsOf(area + offset + kApart), 0) << "at " << offset + kApart;
  }
}

} // namespace
