/*
 * Points the caller's connection at a push or recording target. A local path is opened and locked.
 * Otherwise a writer program registered for the scheme is started, and only when there is none do
 * http and https go to the built-in PUT. The same connection object serves one target after
 * another, so an upload still in chunked mode is ended and closed before the new target is opened.
 */
#include "connector/external_writer.h"

#include "base/log.h"
#include "base/util.h"
#include "connector/log_tools.h"
#include "connector/procs.h"
#include "connector/writer_list.h"
#include "net/downloader.h"
#include "net/s3.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace Util {
namespace {

constexpr uint64_t kUploadReplyMs = 5000;

// Feeds whatever has arrived to the parser until it holds a whole reply. The deadline is set once,
// so a server that sends a few bytes at a time cannot stretch the wait.
bool readReply(Socket::Connection &connection, HTTP::Parser &reply) {
  const uint64_t deadline = bootMS() + kUploadReplyMs;
  while (!reply.Read(connection)) {
    // Past the deadline the unsigned difference wraps, and the cast makes it negative again: 3 ms
    // late gives -3, which the next line catches.
    const auto leftMs = static_cast<int64_t>(deadline - bootMS());
    if (!connection || leftMs <= 0 || !connection.waitReadable(leftMs)) return false;
    connection.spool();
  }
  return true;
}

/// Devices and pipes have no length to cut.
bool makeEmpty(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && (!S_ISREG(status.st_mode) || ftruncate(fd, 0) == 0);
}

bool openFile(const std::string &path, Socket::Connection &connection, bool append) {
  if (!createPathFor(path)) {
    VESK_LOG(Error, "Cannot not create file %s: could not create parent folder", path.c_str());
    return false;
  }
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
  if (fd >= 0) {
    connection.open(fd);
    // Emptied only under the lock: until then the file may be another writer's.
    if (connection.lock() && (append || makeEmpty(fd))) return true;
  }
  // Logged before the close, which could overwrite errno.
  VESK_LOG(Error, "Failed to open file %s, error: %s", path.c_str(), std::strerror(errno));
  if (fd >= 0) connection.close();
  return false;
}

bool startWriter(const WriterProgram &writer, const std::string &target, Socket::Connection &connection) {
  std::deque<std::string> args;
  shellSplit(writer.commandLine, args);
  // Added after the split, so a target with spaces or quotes stays one argument.
  args.push_back(target);
  const int pid = startConverted(args, connection);
  if (pid == -1) {
    VESK_LOG(Error, "'%s' process did not start, aborting", maskSecrets(writer.commandLine).c_str());
    return false;
  }
  Procs::forget(pid);
  return true;
}

} // namespace

bool finishUpload(Socket::Connection &connection, const std::string &nextTarget) {
  connection.SendNow("");
  // Reads must return when nothing is there, or the deadline in readReply would never be looked
  // at.
  connection.setBlocking(false);
  HTTP::Parser reply;
  if (readReply(connection, reply))
    VESK_LOG(Info, "Server response to upload (before %s): %s %s", maskSecrets(nextTarget).c_str(), reply.url.c_str(),
             reply.method.c_str());
  else
    VESK_LOG(Warn, "No reply from remote server to PUT request");
  connection.close();
  // For a response the parser keeps the status code in `url`: 201 gives true, 403 gives false.
  return reply.url.starts_with('2');
}

bool externalWriter(const std::string &target, Socket::Connection &connection, bool append) {
  // The result is not used: an upload that the server refused does not keep the next target from
  // being opened.
  if (connection && connection.isChunkedMode()) finishUpload(connection, target);
  const HTTP::URL url = HTTP::localURIResolver().link(target);
  if (url.isLocalPath()) return openFile(url.getFilePath(), connection, append);
  if (const auto writer = findWriterProgram(url.protocol)) {
    VESK_LOG(High, "Using %s in order connect to URL with protocol %s", writer->name.c_str(), url.protocol.c_str());
    return startWriter(*writer, target, connection);
  }
  if (url.protocol == "http" || url.protocol == "https") {
    VESK_LOG(High, "Using native HTTP PUT handler with protocol %s", url.protocol.c_str());
    HTTP::Downloader client;
    return client.startPut(HTTP::injectHeaders(url, "PUT", client), connection);
  }
  VESK_LOG(Error,
           "Could not connect to '%s', since we do not have a configured external writer to handle '%s' protocols",
           maskSecrets(target).c_str(), url.protocol.c_str());
  return false;
}

} // namespace Util
