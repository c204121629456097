#include "connector/peer_share.h"

#include "base/immortal.h"
#include "base/log.h"
#include "connector/waiting_room.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace Util {
namespace {

struct PeerCounts {
  std::mutex mutex;
  std::unordered_map<std::string, size_t> connections;
};

constexpr char kMapped[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\xff', '\xff', 127};
constexpr char kIpv6Loopback[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
/// ::1, or an IPv4 address in 127.0.0.0/8, in the 16 bytes of the binary form.
bool isLoopback(std::string_view peer) {
  return peer.size() == 16 &&
         (peer.starts_with(std::string_view(kMapped, 13)) || peer == std::string_view(kIpv6Loopback, 16));
}

} // namespace

PeerShare::PeerShare(std::string address, size_t limit) : peer(std::move(address)) {
  if (!limit || peer.empty() || isLoopback(peer)) return;
  PeerCounts &counts = immortal<PeerCounts>();
  const std::lock_guard lock(counts.mutex);
  size_t &held = counts.connections[peer];
  // The one that is ended leaves soon, and is counted until then.
  admitted_ = held < limit || closeWaitingConnectionOf(peer);
  if (!admitted_) {
    VESK_LOG(Medium, "An address holds %zu connections, and none of them waits: refusing another", held);
    if (!held) counts.connections.erase(peer);
    return;
  }
  ++held;
  counted = true;
}

PeerShare::~PeerShare() {
  if (!counted) return;
  PeerCounts &counts = immortal<PeerCounts>();
  const std::lock_guard lock(counts.mutex);
  if (const auto found = counts.connections.find(peer); found != counts.connections.end() && --found->second == 0)
    counts.connections.erase(found);
}

} // namespace Util
