// A folder of the local file system.
#include "base/unique_fd.h"
#include "storage/schemes.h"

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace Cloud {

namespace {

// Serves files below a root folder through plain system calls. The constructor creates the root if
// need be and resolves it to root_, which list, stat and read put ahead of the paths they get.
// Reading goes through FileStream, which holds its own descriptor and position.
constexpr Setting kSettings[] = {{"atomic_write_dir"}};

// The error number comes as an argument, so calls made in here cannot change it first.
Error folderError(const char *message, const char *setting, const std::string &path, int number) {
  Error error = configError(message).with(setting, path).causedBy(osErrorText(number));
  error.operation = "build";
  return error;
}

void createIfMissing(const std::string &path, const char *setting, const char *message) {
  // Any failure but a missing path is left for canonical to report.
  if (access(path.c_str(), F_OK) == 0 || errno != ENOENT) return;
  for (size_t end = 0; end != path.npos;) {
    // Makes each parent in turn: "/a/b" gives "/a", then "/a/b" when no further slash is found.
    // The search starts at index 1, which skips a leading slash.
    end = path.find('/', end + 1);
    const std::string folder = path.substr(0, end);
    // EEXIST is expected for parents that are there, or that another process has just made.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) throw folderError(message, setting, path, errno);
  }
}

std::string canonical(const std::string &path, const char *setting, const char *message) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) throw folderError(message, setting, path, errno);
  return resolved;
}

Metadata metadataOf(const struct stat &status) {
  const bool dir = S_ISDIR(status.st_mode);
  return {dir, dir ? 0 : static_cast<uint64_t>(status.st_size)};
}

class FileStream : public ByteStream {
public:
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  FileStream(const std::string &path, ByteRange range)
      : buffer_(std::min<uint64_t>(range.length, kChunkSize), '\0'), range_(range),
        file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (!file_) throw osError(errno, "cannot open the file");
  }

  std::string_view next() override {
    // Once the range is used up this is 0, pread returns 0, and the empty view marks the end. The
    // file's end does the same: offset 5 and length 8 in a 9-byte file give 4 bytes, then nothing.
    const size_t wanted = std::min<uint64_t>(range_.length, buffer_.size());
    ssize_t count;
    while ((count = pread(file_.get(), buffer_.data(), wanted, static_cast<off_t>(range_.offset))) < 0)
      if (errno != EINTR) throw osError(errno, "cannot read the file");
    range_.offset += count;
    range_.length -= count;
    // The view points into buffer_, which the next call overwrites.
    return {buffer_.data(), static_cast<size_t>(count)};
  }

private:
  std::string buffer_;
  ByteRange range_;
  Util::UniqueFd file_;
};

class Fs : public Service {
public:
  explicit Fs(const Settings &settings) {
    const std::string root = settings.require("root", "root is not specified");
    const std::string scratch = settings.text("atomic_write_dir");
    createIfMissing(root, "root", "create root dir failed");
    if (!scratch.empty()) createIfMissing(scratch, "atomic_write_dir", "create atomic write dir failed");
    // The resolved path is absolute, so a later change of working directory does not move the
    // root. The slash lets relative paths be appended directly.
    root_ = canonical(root, "root", "canonicalize of root directory failed") + "/";
    if (!scratch.empty()) canonical(scratch, "atomic_write_dir", "canonicalize of atomic_write_dir directory failed");
  }

  void list(const std::string &folder, const EntrySink &sink, const Stop &) override {
    const std::string path = root_ + folder;
    const std::unique_ptr<DIR, int (*)(DIR *)> items(opendir(path.c_str()), closedir);
    if (!items) throw osError(errno, "cannot open the folder");
    for (;;) {
      // readdir returns null both at the end and on failure; errno tells them apart only if
      // cleared before each call, as the sink or fstatat may have set it.
      errno = 0;
      const dirent *item = readdir(items.get());
      if (!item && errno != 0) throw osError(errno, "cannot read the folder");
      if (!item) return;
      // A link counts as what it leads to; one that leads nowhere is an empty file.
      struct stat status;
      const bool known = fstatat(dirfd(items.get()), item->d_name, &status, 0) == 0;
      if (!sink({item->d_name, known ? metadataOf(status) : Metadata{.dir = item->d_type == DT_DIR}})) return;
    }
  }

  Metadata stat(const std::string &path, const Stop &) override {
    struct stat status;
    // The leading colons are needed, because a plain stat would name this method.
    if (::stat((root_ + path).c_str(), &status) != 0) throw osError(errno, "cannot look at the file");
    return metadataOf(status);
  }

  std::unique_ptr<ByteStream> read(const std::string &path, ByteRange range, const Stop &) override {
    // The file is opened here, so a missing one fails now and not at the first next().
    return std::make_unique<FileStream>(root_ + path, range);
  }

private:
  std::string root_;
};

} // namespace

const Scheme kFs{.settings = kSettings, .make = makeService<Fs>, .appliesRoot = true, .labelsErrors = false};

} // namespace Cloud
