#include "input/source.h"

#include "base/unique_fd.h"
#include "net/urireader.h"

#include <algorithm>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <system_error>

namespace Vesk {

namespace {

[[noreturn]] void failWithErrno() { throw SourceError(std::generic_category().message(errno)); }

class LocalSource final : public Source {
public:
  explicit LocalSource(std::string path)
      : path(std::move(path)), file(::open(this->path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (!file || ::fstat(file.get(), &opened)) failWithErrno();
  }

  uint64_t size() const override { return opened.st_size; }

  void read(uint64_t position, std::span<char> destination) override {
    while (!destination.empty()) {
      const ssize_t count = ::pread(file.get(), destination.data(), destination.size(), static_cast<off_t>(position));
      if (count == 0) throw SourceError("the file has been cut off");
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) failWithErrno();
      position += count;
      destination = destination.subspan(count);
    }
  }

  void verify() const override {
    struct stat now {};
    if (::fstat(file.get(), &now)) failWithErrno();
    if (opened.st_nlink && !now.st_nlink) throw SourceError("the file has been deleted");
  }

  std::optional<LocalFile> localFile() const override {
    return LocalFile{path, std::to_string(opened.st_size) + "@" + std::to_string(opened.st_mtim.tv_sec) + "." +
                               std::to_string(opened.st_mtim.tv_nsec)};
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
    if (position > totalSize || destination.size() > totalSize - position) throw SourceError("the file is cut off");
    const std::lock_guard lock(mutex);
    while (!destination.empty()) {
      const std::string &block = blockAt(position - position % kBlockSize);
      const size_t count = block.copy(destination.data(), destination.size(), position % kBlockSize);
      position += count;
      destination = destination.subspan(count);
    }
  }

private:
  static constexpr uint64_t kBlockSize = 64 << 10;
  static constexpr size_t kKeptBlocks = 512;

  struct Block {
    uint64_t position;
    std::string bytes;
  };

  const std::string &blockAt(uint64_t position) {
    if (const auto kept = std::ranges::find(blocks, position, &Block::position); kept != blocks.end()) {
      blocks.splice(blocks.begin(), blocks, kept);
      return blocks.front().bytes;
    }
    std::string bytes(std::min(kBlockSize, totalSize - position), '\0');
    const bool inPlace = std::exchange(readerPosition, std::nullopt) == position;
    if ((!inPlace && !reader->seek(position)) || reader->read(bytes) != bytes.size())
      throw SourceError(reader->failed() ? reader->getError() : "the transfer broke off");
    readerPosition = position + bytes.size();
    if (blocks.size() == kKeptBlocks) blocks.pop_back();
    return blocks.emplace_front(Block{position, std::move(bytes)}).bytes;
  }

  std::mutex mutex;
  std::unique_ptr<HTTP::URIReader> reader;
  const uint64_t totalSize;
  /// Unknown after a failure.
  std::optional<uint64_t> readerPosition = 0;
  /// The most recently used first.
  std::list<Block> blocks;
};

} // namespace

std::unique_ptr<Source> Source::open(const std::string &location) {
  auto reader = std::make_unique<HTTP::URIReader>();
  if (!reader->open(location)) throw SourceError(reader->getError());
  if (!reader->isSeekable() || reader->getSize() == HTTP::URIReader::kUnknownSize)
    throw SourceError("it can only be read from start to end, and an MP4 file needs seeking");
  if (reader->getURI().isLocalPath()) return std::make_unique<LocalSource>(reader->getURI().getFilePath());
  return std::make_unique<RemoteSource>(std::move(reader));
}

} // namespace Vesk
