// The reads and writes of a connection.
//
// No call on a socket blocks in the kernel. A blocking connection waits in `poll` instead, where a stop reaches it.
#include "base/log.h"
#include "base/platform.h"
#include "base/threads.h"
#include "net/socket.h"
#include "net/socket_io.h"
#include "net/tls_session.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace Socket {
namespace {

constexpr size_t kLargeRead = 64 << 10;
/// A peer that lets this much pile up is given up on.
constexpr size_t kMaxQueue = 256 << 20;

size_t totalSize(std::span<const std::string_view> pieces) {
  size_t total = 0;
  for (const std::string_view piece : pieces) total += piece.size();
  return total;
}

/// Takes up to `count` bytes off the front of the pieces, and tells how many.
size_t dropFront(std::span<std::string_view> pieces, size_t count) {
  size_t taken = 0;
  for (std::string_view &piece : pieces) {
    // Taking 10 bytes off pieces of 4 and 20 leaves the first in place but empty and the second
    // with 14. These are the caller's own views, so the caller sees what is left to send.
    const size_t step = std::min(piece.size(), count - taken);
    piece.remove_prefix(step);
    taken += step;
  }
  return taken;
}

} // namespace

bool Connection::waitReadable(int64_t timeoutMs) const {
  // Input held inside the TLS session has left the socket, where `poll` cannot see it, so it is
  // asked about first.
  return (tls && tls->hasBufferedInput()) || waitFor(readDescriptor(), Transferred::WantsRead, timeoutMs);
}

bool Connection::waitWritable(int64_t timeoutMs) const {
  return waitFor(sSend.get(), Transferred::WantsWrite, timeoutMs);
}

bool Connection::hasUnread() {
  if (received.size() || (tls && tls->hasBufferedInput())) return true;
  char byte;
  // The byte stays in the socket. An end of stream or an error counts as nothing unread.
  return isTrueSocket && sSend && ::recv(sSend.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

uint64_t Connection::dataTaken() const {
  // Under TLS the kernel holds whole records while `up` counts their plain bytes, so the kernel's
  // figure can be the larger one. The `min` then gives 0 where the unsigned difference would wrap.
  return up - std::min<uint64_t>(up, isTrueSocket && sSend ? Platform::unacknowledgedBytes(sSend.get()) : 0);
}

Transferred Connection::readOnce(std::span<char> destination, int flags) {
  if (tls) return tls->read(destination);
  if (isTrueSocket) return receiveFromSocket(sSend.get(), destination, flags);
  // `read` takes no flag against waiting, so where it could block, a poll without a timeout comes
  // first. A non-blocking descriptor answers EAGAIN by itself.
  if ((blocking || flags & MSG_DONTWAIT) && !waitReadable(0)) return {Transferred::WantsRead};
  return readFromFile(readDescriptor(), destination);
}

size_t Connection::iread(void *destination, size_t length, int flags) {
  if (!connected() || !length) return 0;
  const bool wait = blocking && !(flags & MSG_DONTWAIT);
  Transferred result;
  // A TLS read can want to write, so the wait follows the status instead of assuming input. A stop
  // ends the loop with a count of 0 and leaves the connection open.
  do result = readOnce({static_cast<char *>(destination), length}, flags);
  while (wait && result.mustWait() && waitFor(readDescriptor(), result.status, -1));

  down += result.count;
  if (result.status == Transferred::Ended) {
    VESK_LOG(DontEven, "Socket closed by remote");
    close();
  } else if (result.status == Transferred::Failed) {
    VESK_LOG(Insane, "Could not iread data! Error: %s", result.error.c_str());
    fail(result.error);
  }
  return result.count;
}

bool Connection::iread(Buffer &buffer, int flags) {
  // Under TLS a whole record is taken, since what stayed inside the session would not wake an event loop.
  char bytes[kLargeRead];
  const size_t count = iread(bytes, tls || buffer.splitter.empty() ? kLargeRead : Buffer::kPartSize, flags);
  if (count) buffer.append(bytes, count);
  return count;
}

bool Connection::spool(bool force) {
  // Past the limit, a call without `force` only merges what is there; it returns true although
  // nothing was read.
  if (force || received.size() <= Buffer::kCrowded) return iread(received);
  if (received.compact()) return true;
  close(0);
  return false;
}

bool Connection::peek() {
  // Peeked bytes stay in the socket and come again with the next read, so earlier ones must go or
  // they would stand here twice.
  received.clear();
  return iread(received, MSG_PEEK);
}

Transferred Connection::writeOnce(Pieces pieces) {
  if (tls) return tls->write(pieces);
  if (isTrueSocket) return sendToSocket(sSend.get(), pieces);
  if (!isPipe || !blocking) return writeToFile(sSend.get(), pieces, INT32_MAX);
  // A pipe that polls as writable takes this much without blocking.
  return waitWritable(0) ? writeToFile(sSend.get(), pieces, PIPE_BUF) : Transferred{Transferred::WantsWrite};
}

/// One write, whose bytes it takes off the pieces.
size_t Connection::writeSome(Pieces pieces, bool wait) {
  if (!connected()) return 0;
  // With a `skipCount` of 10, a piece of 4 bytes is dropped whole and leaves 6 to skip. It counts
  // as written in the result, but not in `up`.
  const size_t skipped = tls ? 0 : dropFront(pieces, skipCount);
  skipCount -= skipped;
  // A write of zero bytes would return 0 and be taken for a closed peer.
  if (!totalSize(pieces)) return skipped;

  // A peer that stops reading would otherwise hold this thread, and what the kernel buffers for it, for ever.
  Transferred result;
  do result = writeOnce(pieces);
  while (wait && result.mustWait() && waitForRoom(result));
  // `waitForRoom` may have given up the connection with a reason of its own, which the branches
  // below would replace.
  if (!connected()) return skipped;

  up += dropFront(pieces, result.count);
  if (result.status == Transferred::Ended) {
    VESK_LOG(DontEven, "Socket closed by remote");
    close(0);
  } else if (wait && result.mustWait() && !Util::stopRequested()) {
    VESK_LOG(Medium, "Closing a connection whose peer left no room in the send buffer for %lld ms",
             static_cast<long long>(sendStallMs));
    abandon(strerror(ETIMEDOUT));
  } else if (result.status == Transferred::Failed || (wait && result.mustWait())) {
    // A wait that is still wanted here was cut short by a stop, since a stall that ran out took
    // the branch before; hence ECANCELED.
    fail(result.mustWait() ? strerror(ECANCELED) : result.error);
    VESK_LOG(Insane, "Could not iwrite data! Error: %s", lastErr.c_str());
  }
  return skipped + result.count;
}

// With marks at 1000 and 5000 ms and a limit of 30000, this waits 1000, calls
// `takesNothing(1000)`, waits 4000, calls `takesNothing(5000)` and waits the last 25000. The marks
// must ascend, since a negative difference would mean a wait without limit. Each call counts from
// zero again.
bool Connection::waitForRoom(const Transferred &wanted) {
  const Transferred::Status status = wanted.status;
  int64_t waited = 0;
  size_t told = 0;
  bool room = false, kept = true;
  while (!room && kept && waited < sendStallMs && !Util::stopRequested()) {
    const int64_t until =
        told < takesNothingMarks.size() && takesNothing ? std::min(takesNothingMarks[told], sendStallMs) : sendStallMs;
    room = waitFor(sSend.get(), status, until - waited);
    waited = until;
    if (!room && waited < sendStallMs && !Util::stopRequested()) kept = takesNothing(takesNothingMarks[told++]);
  }
  // Once a mark was told, a closing call with 0 follows, whether room came or not. Its answer
  // counts too: false gives up even a connection that has room by now.
  if (told && !takesNothing(0)) kept = false;
  if (kept) return room;
  VESK_LOG(Medium, "Closing a connection whose peer took nothing while others waited for its place");
  abandon(strerror(ECANCELED));
  return false;
}

size_t Connection::iwrite(const void *data, size_t length) {
  std::string_view piece(static_cast<const char *>(data), length);
  return writeSome({&piece, 1}, blocking);
}

bool Connection::iwrite(std::string &data) {
  const size_t count = iwrite(data.data(), data.size());
  data.erase(0, count);
  return count;
}

void Connection::flushQueue(bool wait) {
  while (queued()) {
    std::string_view rest = std::string_view(outBuffer).substr(outBufferSent);
    const size_t count = writeSome({&rest, 1}, wait);
    if (!count || !connected()) break;
    outBufferSent += count;
  }
  // The sent front is erased only when it is at least as long as the rest: of 100 bytes, 40 sent
  // stay in place, 50 sent are removed. So an erase never moves more bytes than it frees.
  if (outBufferSent >= queued()) outBuffer.erase(0, std::exchange(outBufferSent, 0));
}

void Connection::enqueue(Pieces pieces) {
  if (queued() + totalSize(pieces) > kMaxQueue) {
    VESK_LOG(Fail, "Disconnecting socket with more than 256MiB of unsent data!");
    fail(strerror(ENOBUFS));
    return;
  }
  for (const std::string_view piece : pieces) outBuffer += piece;
}

void Connection::sendPieces(Pieces pieces) {
  // Queued bytes are older and must go out first. While some remain, the new pieces are queued
  // behind them instead of being written.
  flushQueue(blocking);
  while (!queued() && totalSize(pieces) && writeSome(pieces, blocking)) {
  }
  const size_t left = totalSize(pieces);
  if (!left || !connected()) return;
  if (queued())
    VESK_LOG(Info, "%zu bytes left in buffer, buffering %zu more", queued(), left);
  else
    VESK_LOG(Info, "Socket full - buffering %zu bytes", left);
  enqueue(pieces);
}

void Connection::send(const char *data, size_t length) {
  std::string_view piece(data, length);
  sendPieces({&piece, 1});
}

void Connection::sendTogether(std::initializer_list<std::string_view> pieces) {
  std::vector<std::string_view> all;
  all.reserve(pieces.size() + 3);
  all.assign(pieces);
  // Declared outside the branch because `all` points into it until `sendPieces` returns. Sixteen
  // places hold any 64-bit size in hexadecimal, and the view needs no terminator.
  char digits[16];
  if (chunkedMode) {
    const size_t size = totalSize(all);
    // 26 bytes go out as "1a", a line break, the data and a line break. No bytes at all give the
    // "0" chunk that ends the body and switches the mode off, so an empty call must come last.
    all.insert(all.begin(), {{digits, std::to_chars(digits, std::end(digits), size, 16).ptr}, "\r\n"});
    all.push_back("\r\n");
    chunkedMode = size != 0;
  }
  sendPieces(all);
}

uint32_t Connection::sendingBlocked(size_t max) const { return std::min(queued(), max); }

void Connection::skipBytes(uint32_t count) {
  VESK_LOG(Info, "Skipping first %u bytes going to socket", count);
  // Replaces what is left of an earlier count instead of adding to it.
  skipCount = count;
}

} // namespace Socket
