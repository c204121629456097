// Small process-wide utilities: randomness, folders and files, picture sizes and debugging aids.
#pragma once

#include "base/strings.h"
#include "base/timing.h"

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>

/// Logs the calling thread's stack, whatever the log threshold.
void show_stackframe();

namespace Util {

/// Unpredictable bytes from the kernel, fit for keys.
void getRandomBytes(void *destination, size_t length);
std::string getRandomAlphanumeric(size_t length);
/// A version 4 UUID in lower case.
std::string generateUUID();

bool isDirectory(const std::string &path);
/// Creates a folder and its parents; true if it exists afterwards.
bool createPath(const std::string &path);
/// Creates the folder that holds `file`.
bool createPathFor(const std::string &file);
/// The names in a folder, in no particular order; none if it cannot be read.
std::deque<std::string> listFolder(const std::string &path);

uint64_t ftell(FILE *stream);
/// Also clears the stream's end-of-file and error indicators.
int fseek(FILE *stream, uint64_t offset, int whence);
/// Raises the soft limit on open files to at least `wanted`.
bool sysSetNrOpenFiles(int wanted);

/// The bytes of one raw frame of "UYVY", "YUYV" or "V210"; 0 for other formats.
uint64_t pixfmtToSize(std::string_view format, uint64_t width, uint64_t height);
/// Reads "720p", "4K", "1920x1080" and the like; on failure the outputs are left alone.
bool parseResolutionString(std::string_view text, uint32_t &width, uint32_t &height);

/// Lines of 32 bytes in groups of four, each line led by a line break and `indent` blanks.
std::ostream &hexDump(std::ostream &out, const char *bytes, size_t length, size_t indent = 0);

/// The standard error stream and the names of threads are the host's, so these do nothing.
inline void redirectLogsIfNeeded() {}
inline void nameThread(std::string_view) {}

/// The running executable; empty if it cannot be found.
std::string getMyPathWithBin();
/// Its folder, with the closing slash.
std::string getMyPath();
/// Appends the names of the regular files in that folder that start with "Vesk".
void getMyExec(std::deque<std::string> &programs);

} // namespace Util
