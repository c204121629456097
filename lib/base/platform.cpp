/*
 * Gives the rest of the library one set of system calls, compiled from either the macOS or the
 * Linux half. The functions after the two halves are shared and build on the openPipe of whichever
 * half was compiled. A WakeUp has to be opened before use; raise() then writes to its descriptor
 * and take() reads it empty, over a pipe on macOS and an eventfd on Linux. The allocator functions
 * act on the whole process, not on the calling thread.
 */
#include "base/platform.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/socket.h>

#ifdef __APPLE__
#include <crt_externs.h>
#include <mach-o/dyld.h>
#include <malloc/malloc.h>
#include <xlocale.h>
#else
#include <linux/sockios.h>
#include <malloc.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#endif

namespace Platform {

#ifdef __APPLE__

const char *programName() { return getprogname(); }

std::string executablePath() {
  char path[PATH_MAX] = {};
  uint32_t size = sizeof path;
  // A path that does not fit makes the call fail, and the result is then empty.
  return _NSGetExecutablePath(path, &size) == 0 ? path : "";
}

char **environment() { return *_NSGetEnviron(); }

const char *vlcCoreLibrary() { return "libvlccore.dylib"; }
const char *vlcLibrary() { return "libvlc.dylib"; }
const char *rootCertificateFile() { return "/etc/ssl/cert.pem"; }

static int closeOnExec(int fd) {
  // The flag takes a second call here, where Linux sets it while creating the descriptor. A failed
  // call's -1 passes through untouched.
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

int openSocket(int family, int type) { return closeOnExec(socket(family, type, 0)); }
int acceptClient(int listener) { return closeOnExec(accept(listener, nullptr, nullptr)); }

ssize_t writeWithoutSignal(int fd, std::span<const iovec> pieces) {
  // The setting stays with the descriptor after this write.
  fcntl(fd, F_SETNOSIGPIPE, 1);
  return writev(fd, pieces.data(), pieces.size());
}

size_t unacknowledgedBytes(int socket) {
  int count = 0;
  socklen_t length = sizeof count;
  return getsockopt(socket, SOL_SOCKET, SO_NWRITE, &count, &length) == 0 && count > 0 ? count : 0;
}

void preferHugePages(void *, size_t) {}

void resetOptionScanner() { optind = optreset = 1; }

bool sentByProcess(const siginfo_t &info) { return info.si_code >= SI_USER && info.si_code <= SI_MESGQ; }

static bool openPipe(int (&ends)[2]) {
  if (pipe(ends) != 0) return false;
  for (const int end : ends) fcntl(end, F_SETFD, FD_CLOEXEC);
  return true;
}

void returnFreeMemory() { malloc_zone_pressure_relief(nullptr, 0); }

void mapLargeBlocksApart() {}
void limitArenas(int) {}

void WakeUp::open() {
  ends = makePipe().value_or(Pipe());
  // Non-blocking, so that raise() cannot hang on a full pipe, nor take() on an empty one.
  for (const int end : {ends.readEnd.get(), ends.writeEnd.get()}) fcntl(end, F_SETFL, O_NONBLOCK);
}

#else

const char *programName() { return program_invocation_short_name; }

std::string executablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminating zero and cuts a long path without an error, so a result that
  // fills the buffer counts as not found.
  return std::string(path, length > 0 && length < PATH_MAX ? length : 0);
}

char **environment() { return environ; }

const char *vlcCoreLibrary() { return "libvlccore.so.9"; }
const char *vlcLibrary() { return "libvlc.so.5"; }

const char *rootCertificateFile() {
  for (const char *file : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"})
    if (access(file, R_OK) == 0) return file;
  return "/etc/ssl/cert.pem";
}

int openSocket(int family, int type) { return socket(family, type | SOCK_CLOEXEC, 0); }
int acceptClient(int listener) { return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

// The signal is held back for this thread during the write, and taken off again if the write raised it.
ssize_t writeWithoutSignal(int fd, std::span<const iovec> pieces) {
  sigset_t brokenPipe, before;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
  const ssize_t written = writev(fd, pieces.data(), static_cast<int>(pieces.size()));
  const int error = errno;
  // With a zero timeout this takes the pending signal without waiting. It has to come before the
  // old mask returns, which would otherwise deliver the signal.
  if (const timespec now{}; written < 0 && error == EPIPE) sigtimedwait(&brokenPipe, nullptr, &now);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // The calls since the write may have changed errno, and the caller needs the one that belongs to
  // the write.
  errno = error;
  return written;
}

size_t unacknowledgedBytes(int socket) {
  int count = 0;
  return ioctl(socket, SIOCOUTQ, &count) == 0 && count > 0 ? count : 0;
}

void preferHugePages(void *block, size_t size) { madvise(block, size, MADV_HUGEPAGE); }

void returnFreeMemory() { malloc_trim(0); }

void mapLargeBlocksApart() {
  // glibc starts at this threshold and raises it to the size of each mapped block that is freed, up to 32 MiB; past
  // that, blocks as large as a picture come from the arenas of the threads that ask for them, whose freed pages stay.
  // Setting it keeps it where it starts.
  constexpr int kThreshold = 128 << 10;
  mallopt(M_MMAP_THRESHOLD, kThreshold);
}

// It holds for arenas made from here on, so it belongs before the first thread.
void limitArenas(int count) { mallopt(M_ARENA_MAX, count); }

// In glibc, 0 rather than 1 makes the scanner drop its inner state too, such as its place within a
// group of short options.
void resetOptionScanner() { optind = 0; }

// On Linux kill gives the code 0 and sigqueue a negative one, while faults and child exits have
// positive codes.
bool sentByProcess(const siginfo_t &info) { return info.si_code <= SI_USER; }

static bool openPipe(int (&ends)[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

// One descriptor serves as both ends.
void WakeUp::open() { ends.readEnd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

#endif

std::string libraryFolder() {
  Dl_info info{};
  // Any address inside the library will do for dladdr, even that of a static function.
  const std::string path = dladdr(reinterpret_cast<void *>(&openPipe), &info) && info.dli_fname ? info.dli_fname : "";
  // Without a slash rfind gives npos, which wraps to 0 when 1 is added, so the folder is empty.
  return path.substr(0, path.rfind('/') + 1);
}

double readDouble(const char *text) {
  // Made once and kept for the life of the process; strtod itself would follow the host's locale,
  // where the decimal point may be a comma.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text, nullptr, cLocale);
}

std::optional<Pipe> makePipe() {
  int numbers[2];
  if (!openPipe(numbers)) return std::nullopt;
  Pipe ends{Util::UniqueFd(numbers[0]), Util::UniqueFd(numbers[1])};
  for (Util::UniqueFd *end : {&ends.readEnd, &ends.writeEnd}) {
    // A process started with standard descriptors closed can get their numbers for its pipe. Ends
    // 0 and 1 would move to 3 and 4 if those are free, so that output meant for stdout cannot land
    // in the pipe.
    if (end->get() <= STDERR_FILENO) end->reset(fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!*end) return std::nullopt;
  }
  return ends;
}

void WakeUp::raise() const {
  // A signal handler can interrupt code that is about to read errno.
  const int savedErrno = errno;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written =
      write((ends.writeEnd ? ends.writeEnd : ends.readEnd).get(), &one, sizeof one);
  errno = savedErrno;
}

bool WakeUp::take() const {
  // Three raises arrive as one count of 3 from an eventfd, or as 24 bytes from a pipe; the array
  // lets one read collect them.
  uint64_t counts[64];
  return read(descriptor(), counts, sizeof counts) > 0;
}

} // namespace Platform
