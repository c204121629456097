#include "window/stopping.h"

#include "base/platform.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vlc/vlc.h>

namespace Renda {
namespace {

std::atomic<size_t> g_kept = 0;

struct Stopping {
  std::mutex mutex;
  std::condition_variable ended;
  bool stopped = false;
  bool givenUp = false;
};

/// A release is waited for too: the program may end right after it.
void stop(libvlc_media_player_t *player, bool release, Stopping &stopping) {
  libvlc_media_player_stop(player);
  if (release) libvlc_media_player_release(player);
  // What the playback's threads freed would otherwise stay with the allocator, and the next playback would not need
  // all of it.
  Platform::returnFreeMemory();
  std::unique_lock lock(stopping.mutex);
  stopping.stopped = true;
  const bool givenUp = stopping.givenUp;
  lock.unlock();
  stopping.ended.notify_all();
  if (!givenUp) return;
  if (!release) libvlc_media_player_release(player);
  std::fprintf(stderr, "[LIBVLC] a player given up on has stopped (%zu kept)\n", --g_kept);
}

} // namespace

bool stopWithinLimit(libvlc_media_player_t *player, bool release) {
  const auto limit = libvlc_media_player_has_vout(player) ? kDrawingStopLimit : kStopLimit;
  const auto stopping = std::make_shared<Stopping>();
  try {
    std::thread([=] { stop(player, release, *stopping); }).detach();
  } catch (const std::system_error &) {
    stop(player, release, *stopping);
    return true;
  }
  std::unique_lock lock(stopping->mutex);
  if (stopping->ended.wait_for(lock, limit, [&] { return stopping->stopped; })) return true;
  stopping->givenUp = true;
  std::fprintf(stderr, "[LIBVLC] a player has not stopped within %lld ms: it is left to stop on its own (%zu kept)\n",
               static_cast<long long>(limit.count()), ++g_kept);
  return false;
}

size_t playersKept() { return g_kept; }

} // namespace Renda
