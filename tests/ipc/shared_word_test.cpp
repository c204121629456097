#include "ipc/shared_word.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(SharedWord, IsNeverTornAtAnyAddress) {
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  for (const size_t offset : {0, 3, 13, 29, 57, 63}) {
    alignas(64) char line[128] = {};
    const std::jthread writer([&](std::stop_token stop) {
      for (uint8_t byte = 0; !stop.stop_requested(); ++byte) IPC::storeWord<uint64_t>(line + offset, byte * kEveryByte);
    });
    while (!IPC::loadWord<uint64_t>(line + offset)) std::this_thread::yield();
    int torn = 0;
    for (int i = 0; i < 200'000; ++i) {
      const auto word = IPC::loadWord<uint64_t>(line + offset);
      torn += word != (word & 0xFF) * kEveryByte;
    }
    EXPECT_EQ(torn, 0) << "at " << offset;
  }
}

} // namespace
