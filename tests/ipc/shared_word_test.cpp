#include "ipc/shared_word.h"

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

int tornLoadsOf(const char *word) {
  while (!IPC::loadWord<uint64_t>(word)) std::this_thread::yield();
  int torn = 0;
  for (int i = 0; i < 200'000; ++i) {
    const auto loaded = IPC::loadWord<uint64_t>(word);
    torn += loaded != (loaded & 0xFF) * kEveryByte;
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
