// The behaviours that every scheme must show. A scheme joins with a `Peer` and one line:
//
//   INSTANTIATE_TEST_SUITE_P(Name, Behaviour, testing::Values(startPeer<NamePeer>));
#pragma once

#include "cloud/handle.h"

namespace Testing {

/// Contents by path.
using Files = std::map<std::string, std::string>;

/// A running service that holds the files given to its constructor.
struct Peer {
  virtual ~Peer() = default;

  std::string scheme;
  Options options;
  /// Put on top of `options`, these make the service refuse. Empty when it has no credentials.
  Options wrongCredentials;
  /// What stands before a folder's path to make it the `root` option.
  std::string rootPrefix = "/";
  bool lists = true;
  bool presigns = false;
  /// Whether folders exist of themselves, so that listing a missing one fails.
  bool hasFolders = true;
};

/// For a server that serves a local folder.
struct FolderPeer : Peer {
  explicit FolderPeer(const Files &files) {
    for (const auto &[path, contents] : files) writeFile(folder / path, contents);
  }

  TempDir folder;
};

template <class PeerType>
std::unique_ptr<Peer> startPeer(const Files &files) {
  return std::make_unique<PeerType>(files);
}

struct Behaviour : testing::TestWithParam<std::unique_ptr<Peer> (*)(const Files &)> {};

/// A file far larger than the sockets between a service and a player hold: random bytes, then a hole.
struct LargeFile {
  explicit LargeFile(const std::string &path);
  bool holds(size_t offset, std::string_view bytes) const;

  static constexpr size_t kSize = 1 << 30;
  const std::string start = randomBytes(1 << 20);
};

/// Relays each connection to `target` on loopback. Of what comes back, the first `fast` bytes pass at once and the
/// rest a KiB each `perKiB`: a service whose connection slows to a trickle once it has begun.
struct TrickleRelay {
  TrickleRelay(uint16_t target, size_t fast, std::chrono::milliseconds perKiB);

  uint16_t port = freePort();
  Process relay;
};

/// A player reads a large file while `strike` kills or freezes the service: it gets a true start of the file and then
/// the end of the connection, and nothing of the transfer stays behind.
void expectCleanBreak(const FolderPeer &peer, const std::function<void()> &strike);

} // namespace Testing
