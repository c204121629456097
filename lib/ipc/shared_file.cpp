/*
 * Maps a file of the temporary folder into memory under a page name. `init` first lets go of the
 * old file; then a master creates and sizes a new one, while anyone else opens what is there and
 * takes over its size, and only then is it mapped. The descriptor stays open after mapping, since
 * `exists` asks it whether the file still has a name and `close` deletes only a file that was
 * opened.
 */
#include "ipc/shared_file.h"

#include "base/log.h"
#include "base/threads.h"
#include "base/timing.h"
#include "base/tmp_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace IPC {

namespace {

constexpr uint64_t kLastAttempt = 10;
constexpr int64_t kBackoffMs = 10000;

} // namespace

sharedFile::sharedFile(const std::string &name, uint64_t len, bool master, bool autoBackoff) {
  init(name, len, master, autoBackoff);
}

// Opened without the master role, which would empty the file that the source is using. The role is
// copied afterwards, so either of two master handles deletes the file when it closes.
sharedFile::sharedFile(const sharedFile &other) : sharedFile(other.name, other.len) { master = other.master; }

sharedFile &sharedFile::operator=(sharedFile &other) {
  if (this != &other) {
    init(other.name, other.len);
    master = std::exchange(other.master, false);
  }
  return *this;
}

void sharedFile::init(const std::string &fileName, uint64_t size, bool asMaster, bool autoBackoff) {
  // Comes before the new values are stored, as it unmaps by the old `len` and deletes by the old
  // `path` and `master`.
  close();
  name = fileName;
  len = size;
  master = asMaster;
  if (name.empty()) return;
  path = Util::getTmpFolder() + name;
  if (master ? create() : openExisting(autoBackoff)) {
    void *block = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (block != MAP_FAILED) mapped = static_cast<char *>(block);
  } else if (!file) {
    VESK_LOG(High, "shf_open for page %s failed: %s", name.c_str(), std::strerror(errno));
  }
}

bool sharedFile::create() {
  if (!openWith(O_CREAT | O_EXCL)) {
    VESK_LOG(High, "Overwriting old file for %s", name.c_str());
    if (!openWith(O_CREAT | O_TRUNC)) return false;
  }
  if (::ftruncate(file.get(), static_cast<off_t>(len)) == 0) return true;
  VESK_LOG(Info, "ftruncate to len for shf page %s failed: %s", name.c_str(), std::strerror(errno));
  return false;
}

bool sharedFile::openExisting(bool autoBackoff) {
  // The file may come from another process, so there is no event to wait on.
  for (uint64_t attempt = 0; !openWith(0); ++attempt) {
    // Attempts run from 0 to 11: with back-off, a file that never appears is tried 12 times, with
    // 11 sleeps between.
    if (!autoBackoff || attempt > kLastAttempt) return false;
    if (!Util::sleepUnlessStopped(Util::expBackoffMs(attempt, kLastAttempt, kBackoffMs))) return false;
  }
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return false;
  len = info.st_size;
  return true;
}

bool sharedFile::openWith(int flags) {
  file.reset(::open(path.c_str(), flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  return static_cast<bool>(file);
}

void sharedFile::unmap() {
  if (!mapped) return;
  ::munmap(std::exchange(mapped, nullptr), len);
  len = 0;
}

void sharedFile::close() {
  unmap();
  if (file && master) ::unlink(path.c_str());
  file.reset();
}

bool sharedFile::exists() const {
  struct stat info;
  return file && ::fstat(file.get(), &info) == 0 && info.st_nlink > 0;
}

} // namespace IPC
