/*
 * Reads byte ranges of media through two implementations, which `open` picks between. The local
 * one gives each read its own offset, so it needs no lock. The remote one has a single reader, so
 * a mutex guards it and two caches sit in front: recent blocks for `read`, and the end of the last
 * fetch for `readApart`. Both move the reader, so `nextBlock` must be kept in step with it.
 */
#include "input/source.h"

#include "base/unique_fd.h"
#include "net/urireader.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <vector>

namespace Vesk {

namespace {

[[noreturn]] void failWithErrno() { throw SourceError(std::generic_category().message(errno)); }

class LocalSource final : public Source {
public:
  // The parameter is already moved from when `file` is initialised, hence `this->path`; `path`
  // must stay declared before `file`.
  explicit LocalSource(std::string path)
      : path(std::move(path)), file(::open(this->path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (!file || ::fstat(file.get(), &opened)) failWithErrno();
  }

  uint64_t size() const override { return opened.st_size; }

  void read(uint64_t position, std::span<char> destination) override {
    const std::span<char> whole[] = {destination};
    readPieces(position, whole);
  }

  void readPieces(uint64_t position, std::span<const std::span<char>> pieces) override {
    std::vector<iovec> rest;
    rest.reserve(pieces.size());
    // Empty pieces are dropped, since a call with only empty ones would return 0 and be taken for
    // the end of the file.
    for (const std::span<char> piece : pieces)
      if (!piece.empty()) rest.push_back({piece.data(), piece.size()});
    for (auto next = rest.begin(); next != rest.end();) {
      const int count = static_cast<int>(std::min<ptrdiff_t>(rest.end() - next, IOV_MAX));
      const ssize_t read = ::preadv(file.get(), &*next, count, static_cast<off_t>(position));
      if (read == 0) throw SourceError("the file has been cut off");
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) failWithErrno();
      position += read;
      // A read may stop inside a piece. If 150 bytes arrive for pieces of 100 and 200, the first
      // is passed and the second continues 50 bytes in, with 150 left.
      for (size_t left = read; left;) {
        const size_t step = std::min(left, next->iov_len);
        next->iov_base = static_cast<char *>(next->iov_base) + step;
        next->iov_len -= step;
        left -= step;
        if (!next->iov_len) ++next;
      }
    }
  }

  void verify() const override {
    struct stat now {};
    if (::fstat(file.get(), &now)) failWithErrno();
    // The open descriptor outlives the file's name, so the link count shows the deletion. A file
    // opened without links passes.
    if (opened.st_nlink && !now.st_nlink) throw SourceError("the file has been deleted");
  }

  std::optional<LocalFile> localFile() const override {
    return LocalFile{path,
                     std::to_string(opened.st_size) + "@" + std::to_string(opened.st_mtim.tv_sec) + "." +
                         std::to_string(opened.st_mtim.tv_nsec),
                     size()};
  }

private:
  std::string path;
  Util::UniqueFd file;
  struct stat opened {};
};

/// The tracks of a file are interleaved but loaded one after the other. Keeping the blocks read last turns that back
/// into one forward transfer, in which each byte is fetched once.
class RemoteSource final : public Source {
public:
  explicit RemoteSource(std::unique_ptr<HTTP::URIReader> reader)
      : reader(std::move(reader)), totalSize(this->reader->getSize()) {}

  uint64_t size() const override { return totalSize; }

  void read(uint64_t position, std::span<char> destination) override {
    checkRange(position, destination.size());
    const std::lock_guard lock(mutex);
    while (!destination.empty()) {
      // Position 70000 lies 4464 bytes into the block at 65536, so at most 61072 bytes are copied
      // before the next block is needed.
      const std::string &block = blockAt(position - position % kBlockSize);
      const size_t count = block.copy(destination.data(), destination.size(), position % kBlockSize);
      position += count;
      destination = destination.subspan(count);
    }
  }

  void readApart(uint64_t position, std::span<char> destination) override {
    checkRange(position, destination.size());
    const std::lock_guard lock(mutex);
    if (position >= tail.position && position + destination.size() <= tail.position + tail.bytes.size()) {
      tail.bytes.copy(destination.data(), destination.size(), position - tail.position);
      return;
    }
    std::string bytes(std::min(destination.size() + kTailSize, totalSize - position), '\0');
    // Cleared before the reader moves, so that the next block fetch seeks even if this throws.
    nextBlock.reset();
    fetch(reader->seekRange(position, bytes.size()), bytes);
    bytes.copy(destination.data(), destination.size());
    // After a piece of 100000 bytes with 4096 fetched behind it, the last 8192 are kept, half of
    // them from the piece.
    const size_t kept = std::min(bytes.size(), 2 * kTailSize);
    tail = {position + bytes.size() - kept, bytes.substr(bytes.size() - kept)};
  }

private:
  static constexpr uint64_t kBlockSize = 64 << 10;
  static constexpr size_t kKeptBlocks = 512;
  /// A gap of up to this size holds the other tracks, which will be asked for next.
  static constexpr uint64_t kLargestBridgedGap = 4 << 20;
  /// What is fetched behind a piece, where the next piece often begins.
  static constexpr size_t kTailSize = 4 << 10;

  struct Block {
    uint64_t position = 0;
    std::string bytes;
  };

  void checkRange(uint64_t position, uint64_t length) const {
    // Subtracting avoids the wrap of a sum. With a size of 100, position 90 allows 10 bytes.
    if (position > totalSize || length > totalSize - position) throw SourceError("the file is cut off");
  }

  void fetch(bool positioned, std::span<char> destination) {
    if (!positioned || reader->read(destination) != destination.size())
      throw SourceError(reader->failed() ? reader->getError() : "the transfer broke off");
  }

  // Call with the mutex held; the reference lasts until a later call evicts the block. With the
  // transfer at 128 KiB and 320 KiB wanted, the blocks at 128, 192 and 256 KiB are fetched on the
  // way; a wider gap or a step back seeks.
  const std::string &blockAt(uint64_t position) {
    if (const auto kept = std::ranges::find(blocks, position, &Block::position); kept != blocks.end()) {
      blocks.splice(blocks.begin(), blocks, kept);
      return blocks.front().bytes;
    }
    while (nextBlock && *nextBlock < position && position - *nextBlock <= kLargestBridgedGap) fetchBlock(*nextBlock);
    fetchBlock(position);
    return blocks.front().bytes;
  }

  void fetchBlock(uint64_t position) {
    std::string bytes(std::min(kBlockSize, totalSize - position), '\0');
    // The exchange empties `nextBlock` first, so after a failed transfer the next fetch seeks. If
    // it equalled `position`, the reader is already there.
    fetch(std::exchange(nextBlock, std::nullopt) == position || reader->seek(position), bytes);
    nextBlock = position + bytes.size();
    if (blocks.size() == kKeptBlocks) blocks.pop_back();
    blocks.push_front({position, std::move(bytes)});
  }

  std::mutex mutex;
  std::unique_ptr<HTTP::URIReader> reader;
  const uint64_t totalSize;
  /// Where the running transfer stands, if that is at a block.
  std::optional<uint64_t> nextBlock;
  /// The end of what `readApart` fetched last.
  Block tail;
  /// The most recently used first.
  std::list<Block> blocks;
};

} // namespace

void Source::readPieces(uint64_t position, std::span<const std::span<char>> pieces) {
  for (const std::span<char> piece : pieces) {
    read(position, piece);
    position += piece.size();
  }
}

std::unique_ptr<Source> Source::open(const std::string &location) {
  auto reader = std::make_unique<HTTP::URIReader>();
  if (!reader->open(location)) throw SourceError(reader->getError());
  if (!reader->isSeekable() || reader->getSize() == HTTP::URIReader::kUnknownSize)
    throw SourceError("it can only be read from start to end, and an MP4 file needs seeking");
  // The local source opens the path itself, and this reader is dropped.
  if (reader->getURI().isLocalPath()) return std::make_unique<LocalSource>(reader->getURI().getFilePath());
  return std::make_unique<RemoteSource>(std::move(reader));
}

} // namespace Vesk
