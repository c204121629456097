#include "window/stopping.h"

#include "base/platform.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <strings.h>
#include <system_error>
#include <thread>
#include <vlc/vlc.h>

namespace Renda {
namespace {

/// Accesses whose library has one context for the whole process: libsmbclient's aborts once two threads are in it.
constexpr std::array<std::string_view, 1> kOneThreadAccesses = {"smb"};

std::atomic<size_t> g_kept = 0;
std::array<std::atomic<size_t>, kOneThreadAccesses.size()> g_keptIn{};
std::atomic<KeptPlayer> g_lastKept = 0;
std::function<void(KeptPlayer)> g_onGivenBack;

/// Which of `kOneThreadAccesses` the player's media goes through.
std::optional<size_t> oneThreadAccessOf(libvlc_media_player_t *player) {
  libvlc_media_t *media = libvlc_media_player_get_media(player);
  if (!media) return std::nullopt;
  char *mrl = libvlc_media_get_mrl(media);
  libvlc_media_release(media);
  if (!mrl) return std::nullopt;
  const std::string_view location(mrl);
  std::optional<size_t> found;
  for (size_t at = 0; at < kOneThreadAccesses.size(); ++at) {
    const std::string_view scheme = kOneThreadAccesses[at];
    if (location.size() > scheme.size() && location[scheme.size()] == ':' &&
        !::strncasecmp(mrl, scheme.data(), scheme.size()))
      found = at;
  }
  libvlc_free(mrl);
  return found;
}

struct Stopping {
  std::mutex mutex;
  std::condition_variable ended;
  bool stopped = false;
  KeptPlayer kept = 0;
  std::optional<size_t> access;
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
  const KeptPlayer kept = stopping.kept;
  lock.unlock();
  stopping.ended.notify_all();
  if (!kept) return;
  if (!release) libvlc_media_player_release(player);
  if (stopping.access) --g_keptIn[*stopping.access];
  std::fprintf(stderr, "[LIBVLC] a player given up on has stopped (%zu kept)\n", --g_kept);
  if (g_onGivenBack) g_onGivenBack(kept);
}

} // namespace

KeptPlayer stopWithinLimit(libvlc_media_player_t *player, bool release) {
  const auto stopping = std::make_shared<Stopping>();
  stopping->access = oneThreadAccessOf(player);
  try {
    std::thread([=] { stop(player, release, *stopping); }).detach();
  } catch (const std::system_error &) {
    stop(player, release, *stopping);
    return 0;
  }
  std::unique_lock lock(stopping->mutex);
  if (stopping->ended.wait_for(lock, kStopLimit, [&] { return stopping->stopped; })) return 0;
  // Counted before the stopping thread can see that it is kept, which it then counts off.
  if (stopping->access) ++g_keptIn[*stopping->access];
  stopping->kept = ++g_lastKept;
  std::fprintf(stderr, "[LIBVLC] a player has not stopped within %lld ms: it is left to stop on its own (%zu kept)\n",
               static_cast<long long>(kStopLimit.count()), ++g_kept);
  return stopping->kept;
}

size_t playersKept() { return g_kept; }

bool waitsForAKeptPlayer(libvlc_media_player_t *player) {
  const auto access = oneThreadAccessOf(player);
  return access && g_keptIn[*access] > 0;
}

void onGivenBack(std::function<void(KeptPlayer)> hook) { g_onGivenBack = std::move(hook); }

} // namespace Renda
