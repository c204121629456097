// What libvesk needs of the system and gets in different ways on Linux and macOS.
#pragma once

#include "base/unique_fd.h"

#include <csignal>
#include <optional>
#include <span>
#include <string>
#include <sys/uio.h>

namespace Platform {

const char *programName();
/// Empty when it cannot be found.
std::string executablePath();
/// The C library's list of variables; read it under `Util::environmentMutex`.
char **environment();

/// The folder that libvesk was loaded from, ending in "/".
std::string libraryFolder();
/// The file names of libvlccore and libvlc.
const char *vlcCoreLibrary();
const char *vlcLibrary();
/// The PEM file of the system's trusted root certificates.
const char *rootCertificateFile();

/// `socket` and `accept`, for descriptors that are close-on-exec.
int openSocket(int family, int type);
int acceptClient(int listener);
/// `writev` that fails with EPIPE, and raises no signal, when the reader is gone.
ssize_t writeWithoutSignal(int fd, std::span<const iovec> pieces);

/// What a stream socket has been given that its peer has yet to acknowledge; 0 where the system cannot tell.
size_t unacknowledgedBytes(int socket);

/// Asks for mapped memory to be backed in steps of `kHugePageSize`, where the system can do that.
void preferHugePages(void *block, size_t size);
inline constexpr size_t kHugePageSize = 2 << 20;

/// Hands the pages that the allocator holds free, in every thread's arena, back to the system. It changes none of the
/// allocator's settings, which belong to the host.
void returnFreeMemory();

/// For a program whose process is its own: has the allocator serve each large block from a mapping of its own, which
/// goes back to the system when the block is freed, instead of from the arena of the thread that asks for it.
void mapLargeBlocksApart();
/// For a program whose process is its own: has all its threads share at most `count` arenas, so that what the threads
/// of one moment free serves those of the next, instead of staying in arenas that the next may never use.
void limitArenas(int count);

/// `strtod` in the C locale.
double readDouble(const char *text);

/// Makes the next `getopt_long` start on a new argument vector.
void resetOptionScanner();

/// Whether a signal was sent by a process, so that `si_pid` names it.
bool sentByProcess(const siginfo_t &info);

struct Pipe {
  Util::UniqueFd readEnd;
  Util::UniqueFd writeEnd;
};
/// Close-on-exec, and on none of the three standard descriptors. On failure `errno` tells why.
std::optional<Pipe> makePipe();

/// A descriptor that another thread or a signal handler can make readable.
class WakeUp {
public:
  /// Leaves `descriptor()` at -1 when none is to be had.
  void open();
  int descriptor() const { return ends.readEnd.get(); }
  /// Safe in a signal handler.
  void raise() const;
  /// Makes it unreadable again; true for the one caller that found it raised.
  bool take() const;

private:
  Pipe ends;
};

} // namespace Platform
