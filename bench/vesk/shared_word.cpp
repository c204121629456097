// What readers of a shared word cost its writer: one thread stores a word while a crowd loads it, for a word that a
// move carries whole and for one that goes by the count of its stripe. Neither side may starve the other.
#include "ipc/shared_word.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

namespace {

constexpr auto kRun = std::chrono::milliseconds(400);
// Starvation, not speed: a writer beside 14 readers made 1.6 to 5 M stores a second on a busy machine.
constexpr double kLeastMillionsASecond = 0.5;

struct Rates {
  double stores = 0, loads = 0; // Millions a second; loads of all readers together.
};

Rates measure(char *word, unsigned readers) {
  std::atomic<bool> stop = false;
  std::atomic<uint64_t> stores = 0, loads = 0, sink = 0;
  std::latch ready(readers + 2);
  std::vector<std::jthread> threads;
  threads.emplace_back([&] {
    ready.arrive_and_wait();
    uint64_t count = 0;
    while (!stop.load(std::memory_order_relaxed)) IPC::storeWord<uint64_t>(word, ++count);
    stores = count;
  });
  for (unsigned i = 0; i < readers; ++i) {
    threads.emplace_back([&] {
      ready.arrive_and_wait();
      uint64_t count = 0, seen = 0;
      for (; !stop.load(std::memory_order_relaxed); ++count) seen ^= IPC::loadWord<uint64_t>(word);
      loads += count;
      sink ^= seen;
    });
  }
  ready.arrive_and_wait();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kRun);
  stop = true;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  threads.clear();
  return {stores / seconds / 1e6, loads / seconds / 1e6};
}

} // namespace

int main() {
  const unsigned most = std::max(1u, std::thread::hardware_concurrency() - 1);
  std::vector<unsigned> crowds = {0, 1, 4, most};
  std::ranges::sort(crowds);
  crowds.erase(std::unique(crowds.begin(), crowds.end()), crowds.end());
  alignas(64) char line[64] = {};
  bool kept = true;
  // Offset 0 lies in one aligned quadword; offset 3 does not, and goes by its count.
  for (const size_t offset : {0, 3}) {
    std::printf("word at offset %zu: readers, M stores/s, M loads/s (all readers)\n", offset);
    for (const unsigned readers : crowds) {
      const Rates rates = measure(line + offset, readers);
      std::printf("  %2u %8.1f %8.1f\n", readers, rates.stores, readers ? rates.loads : 0.0);
      kept = kept && rates.stores >= kLeastMillionsASecond && (!readers || rates.loads >= kLeastMillionsASecond);
    }
  }
  std::printf("limit: at least %.1f M stores and loads a second\n", kLeastMillionsASecond);
  return kept ? 0 : 1;
}
