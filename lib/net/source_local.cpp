// Local files and descriptors as sources.
#include "net/socket.h"
#include "net/source.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace HTTP {
namespace {

/// Read with `pread`: with a mapping, a file that shrinks or whose volume goes away would kill the process.
class FileSource : public Source {
public:
  explicit FileSource(const std::string &name)
      : path(name), file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat status;
    if (!file) {
      fail("Opening file '%s' failed: %s", path.c_str(), strerror(errno));
    } else if (fstat(file.get(), &status)) {
      fail("Checking size of '%s' failed: %s", path.c_str(), strerror(errno));
    } else if (!S_ISREG(status.st_mode) || !status.st_size) {
      fail("Memory-mapping file '%s' failed: %s", path.c_str(),
           S_ISREG(status.st_mode) ? "the file is empty" : "not a regular file");
    } else {
      size = status.st_size;
      seekable = true;
    }
  }

  size_t read(std::span<char> destination) override {
    const size_t wanted = std::min<uint64_t>({destination.size(), size - position, INT32_MAX});
    const ssize_t count = pread(file.get(), destination.data(), wanted, position);
    if (count > 0) {
      position += count;
      return count;
    }
    if (!count || errno != EINTR)
      fail("Reading file '%s' failed: %s", path.c_str(), count ? strerror(errno) : "the file has shrunk");
    return 0;
  }

  std::string binHost() const override { return std::string(16, '\0'); }

private:
  std::string path;
  Util::UniqueFd file;
};

class StreamSource : public Source {
public:
  StreamSource(int fd, const URL &url) {
    if (fd < 0) fail("Could not open '%s': %s", url.getLogUrl().c_str(), strerror(errno));
    connection.open(-1, fd);
  }

  size_t read(std::span<char> destination) override {
    if (!connection.waitReadable(kWaitMs)) return 0;
    const size_t count = connection.iread(destination.data(), destination.size());
    if (!connection.getError().empty()) fail("Reading input failed: %s", connection.getError().c_str());
    return count;
  }

  bool ended() const override { return !connection; }

private:
  static constexpr int64_t kWaitMs = 50;
  Socket::Connection connection;
};

} // namespace

std::unique_ptr<Source> openFileSource(const std::string &path) { return std::make_unique<FileSource>(path); }

std::unique_ptr<Source> openStreamSource(int fd, const URL &url) { return std::make_unique<StreamSource>(fd, url); }

} // namespace HTTP
