/*
 * Charges what a message holds beyond `kFree` to one atomic total, retrying the exchange so that
 * threads together cannot draw more than `kShared`.
 */
#include "net/held_bytes.h"

#include <atomic>

namespace HTTP {

bool HeldBytes::hold(size_t bytes) {
  static std::atomic<size_t> allDrawn = 0;
  const size_t wanted = bytes > kFree ? bytes - kFree : 0;
  if (wanted <= drawn) {
    allDrawn -= drawn - wanted;
  } else {
    size_t all = allDrawn;
    do {
      if (all + (wanted - drawn) > kShared) return false;
    } while (!allDrawn.compare_exchange_weak(all, all + (wanted - drawn)));
  }
  drawn = wanted;
  return true;
}

} // namespace HTTP
