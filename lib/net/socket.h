// The one type of byte-stream connection: TCP with or without TLS, a unix socket, a pair of pipes, or a file.
//
// Failures show as `connected()` turning false, with the reason in `getError()`. Every wait ends when the thread is
// stopped: a read then gives nothing, and a write that cannot go on closes the connection.
#pragma once

#include "base/unique_fd.h"
#include "net/socket_address.h"
#include "net/socket_buffer.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

struct mbedtls_ssl_config;
struct mbedtls_ctr_drbg_context;

namespace Socket {

class TlsSession;
struct Transferred;

/// The non-blocking flag of a descriptor, which all its duplicates share.
void setFDBlocking(int fd, bool blocking);
bool isFDBlocking(int fd);

class Connection {
public:
  /// How long `close` goes on sending what is queued.
  static constexpr int64_t kLingerMs = 5000;
  /// How long a blocking write waits for room to open in the send buffer, before the connection is given up. Room
  /// opens in large steps, so a peer that reads a few bytes now and then opens none, and counts as one that stopped.
  static constexpr int64_t kSendStallMs = 60000;

  Connection();
  explicit Connection(int fd);
  Connection(int writeFd, int readFd);
  explicit Connection(const std::string &path, bool nonblock = false);
  Connection(const std::string &host, int port, bool nonblock, bool withTLS = false);
  /// A copy holds duplicates of the descriptors; a move also takes the queue of unsent bytes. Neither carries TLS:
  /// made from a TLS connection, the new object is not connected.
  Connection(const Connection &other);
  Connection(Connection &&other) noexcept;
  Connection &operator=(const Connection &other);
  Connection &operator=(Connection &&other) noexcept;
  ~Connection();

  /// Adopt descriptors; -1 stands for a missing direction.
  void open(int fd) { open(fd, fd); }
  void open(int writeFd, int readFd);
  void open(const std::string &path, bool nonblock = false);
  /// Waits up to 5 s for each address of `host`. The certificate must be valid for `sni`, or else for `host`.
  void open(const std::string &host, int port, bool nonblock, bool withTLS = false, const std::string &sni = "");
  /// The server's side of a TLS handshake, after which the connection is non-blocking. The arguments must outlive
  /// the session.
  bool sslAccept(mbedtls_ssl_config *config, mbedtls_ctr_drbg_context *random);

  /// Sends what is queued, for at most `lingerMs`, then ends the connection for every copy.
  void close(int64_t lingerMs = kLingerMs);
  /// `close` for a peer that may still be sending. Our side ends first, and what the peer sends is read and thrown
  /// away until it ends too, for at most `ms` and `maxBytes`: a close on unread bytes resets the connection, and a
  /// reset can take with it what the peer has not read yet.
  void closeAfterDraining(int64_t ms, size_t maxBytes);
  /// Lets go of this object's descriptors, and of what is queued; copies carry on.
  void drop();
  /// Drops, and resets modes and counters. The texts and the received bytes stay.
  void clear();
  /// `callback` gets each descriptor that the next `drop` or `close` has closed.
  void onClose(std::function<void(int)> callback) { closeCallbacks.push_back(std::move(callback)); }

  /// One read. With `MSG_DONTWAIT` it does not wait on a blocking connection either.
  size_t iread(void *destination, size_t length, int flags = 0);
  /// One read into a buffer: up to 4 KiB, or 64 KiB in binary mode and under TLS.
  bool iread(Buffer &buffer, int flags = 0);
  /// One read into `Received()`. Unless forced, a crowded buffer is compacted instead.
  bool spool(bool force = false);
  /// Replaces `Received()` by what is waiting, and leaves that in the socket (TLS cannot).
  bool peek();
  Buffer &Received() { return received; }
  const Buffer &Received() const { return received; }
  /// Whether a read would find something new: bytes, the end, or an error. A negative time-out has no limit.
  bool waitReadable(int64_t timeoutMs) const;
  /// Whether bytes have come that nothing has read: in `Received()`, or waiting in the socket. Does not wait.
  bool hasUnread();
  bool waitWritable(int64_t timeoutMs) const;

  /// One write, past the queue. After a result of 0 the next write must begin with the same bytes.
  size_t iwrite(const void *data, size_t length);
  /// The same, removing from `data` what was written.
  bool iwrite(std::string &data);
  /// Writes everything, or on a non-blocking connection queues what does not fit. No bytes: flushes the queue.
  void send(const char *data, size_t length);
  /// `send`, as one chunk in chunked mode; there, no bytes end the body and the mode.
  void SendNow(const char *data, size_t length) { SendNow(std::string_view(data, length)); }
  void SendNow(std::string_view data) { sendTogether({data}); }
  /// `SendNow` of several pieces as if they were one, in one gathered write and without copying them.
  void sendTogether(std::initializer_list<std::string_view> pieces);
  /// The number of queued bytes, or `max` when there are more.
  uint32_t sendingBlocked(size_t max) const;
  /// Swallows the next `count` bytes written, except under TLS.
  void skipBytes(uint32_t count);
  /// A blocking write that finds no room in the send buffer for this long closes the connection; no copy or move
  /// carries it.
  void setSendStall(int64_t ms) { sendStallMs = ms; }
  /// `waits(ms)` at each of `marks` (in ms, rising) that a blocking write passes without room in the send buffer, and
  /// `waits(0)` when such a wait ends, however it ends; a false answer closes the connection. A peer that takes nothing
  /// holds this thread as an idle one does, so its owner can count it among those, and tell by how long one that takes
  /// its data at its own pace from one that has stopped. No copy or move carries it.
  void whileThePeerTakesNothing(std::vector<int64_t> marks, std::function<bool(int64_t waitedMs)> waits) {
    takesNothingMarks = std::move(marks);
    takesNothing = std::move(waits);
  }
  void setChunkedMode(bool on) { chunkedMode = on; }
  bool isChunkedMode() const { return chunkedMode; }

  bool connected() const { return sSend || sRecv; }
  explicit operator bool() const { return connected(); }
  bool operator==(const Connection &other) const;
  /// The descriptor to wait on.
  int getSocket() const { return sSend ? sSend.get() : sRecv.get(); }
  /// The same, but -1 unless it is a socket.
  int getPureSocket() const { return isTrueSocket ? sSend.get() : -1; }
  void setBlocking(bool on);
  bool isBlocking() const { return blocking; }
  /// An exclusive advisory lock on the file, without waiting.
  bool lock();
  void unlock();
  std::string getError() const { return lastErr; }

  /// When the connection was opened, in seconds since boot.
  uint64_t connTime() const { return conntime; }
  uint64_t dataUp() const { return up; }
  /// Of `dataUp()`, what the peer has acknowledged; on anything but a socket, all of it.
  uint64_t dataTaken() const;
  uint64_t dataDown() const { return down; }
  void addUp(uint32_t count) { up += count; }
  void addDown(uint32_t count) { down += count; }
  void resetCounter() { up = down = 0; }

  std::string getHost() const { return remotehost; }
  /// The peer's binary form; empty when not connected.
  std::string getBinHost() const;
  /// Overrides who the peer is.
  void setHost(const std::string &host);
  /// Whether the peer lies in the range "HOST" or "HOST/PREFIX".
  bool isAddress(const std::string &range) const;
  bool isLocal() const;
  std::string getBoundAddress() const { return boundaddr; }
  /// Reads both ends' addresses from the socket again.
  void setBoundAddr();

private:
  using Pieces = std::span<std::string_view>;

  void copyFrom(const Connection &other, const char *verb);
  void takeDescription(const Connection &other);
  bool connectTo(const Address &address);
  int readDescriptor() const { return sRecv ? sRecv.get() : sSend.get(); }
  Transferred readOnce(std::span<char> destination, int flags);
  Transferred writeOnce(Pieces pieces);
  size_t writeSome(Pieces pieces, bool wait);
  /// False when no room opened within the send stall, or the wait was ended.
  bool waitForRoom(const Transferred &wanted);
  void sendPieces(Pieces pieces);
  void flushQueue(bool wait);
  /// Until the queue is empty, or `deadline` on the boot clock in ms.
  void sendQueued(int64_t deadline);
  void enqueue(Pieces pieces);
  size_t queued() const { return outBuffer.size() - outBufferSent; }
  void fail(std::string reason);
  /// Ends a connection whose peer takes nothing. One that has taken some gets the end after what is on its way to it,
  /// which is its own; one that never took a byte is reset, since what the kernel holds for it would otherwise stay, in
  /// a socket that no one owns, until the kernel gives up on the peer minutes later.
  void abandon(std::string reason);

  Util::UniqueFd sSend;
  /// Only when reads use another descriptor than writes.
  Util::UniqueFd sRecv;
  std::unique_ptr<TlsSession> tls;
  bool isTrueSocket = false;
  bool isPipe = false;
  bool isLocked = false;
  bool chunkedMode = false;
  bool blocking = true;
  uint32_t skipCount = 0;
  int64_t sendStallMs = kSendStallMs;
  std::vector<int64_t> takesNothingMarks;
  std::function<bool(int64_t)> takesNothing;

  std::string remotehost;
  std::string boundaddr;
  Address remoteaddr;
  std::string lastErr;
  uint64_t up = 0;
  uint64_t down = 0;
  uint64_t conntime = 0;

  Buffer received;
  /// Accepted by `send` and, from `outBufferSent` on, not yet written.
  std::string outBuffer;
  size_t outBufferSent = 0;
  std::vector<std::function<void(int)>> closeCallbacks;
};

} // namespace Socket
