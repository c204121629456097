/*
 * Runs stream connections and listeners against real kernel objects: socket pairs, loopback TCP,
 * pipes, socket files and a plain file. Many tests send a random block of 3 MiB, more than the
 * kernel buffers take at once, so that a send has to queue, wait or give up. What the peer then
 * reads is compared with what was sent, which shows loss and reordering. Where a call blocks until
 * the peer reads, the reading has to run on another thread and start first.
 */
#include "net/socket.h"

#include "base/timing.h"
#include "net/fixtures.h"
#include "net/socket_server.h"

#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

using namespace Testing;
using Socket::Connection;

namespace {

const std::string kLarge = randomBytes(3 << 20);

// The thread keeps a reference to the descriptor, so its owner must outlive the future. A future
// from std::async joins the thread when it is destroyed, so a test that fails early still waits
// for the reader.
std::future<std::string> drain(const Util::UniqueFd &socket) {
  return std::async(std::launch::async, [&socket] { return receiveUntil(socket.get()); });
}

TEST(Connection, FramesChunksAndSkipsBytes) {
  SocketPair pair;
  // The six skipped bytes span two sends: all of "1234" and then "56", so "<" is the first byte to
  // leave.
  pair.connection.skipBytes(6);
  pair.connection.SendNow("1234");
  pair.connection.SendNow("56<");
  pair.connection.setChunkedMode(true);
  // Both strings go out as a single chunk, 200 + 100 = 300 = 0x12c bytes.
  pair.connection.sendTogether({std::string(200, 'a'), std::string(100, 'a')});
  // In chunked mode an empty send writes the closing chunk and ends the mode, which is why the ">"
  // after it goes out without a frame.
  pair.connection.SendNow("");
  pair.connection.SendNow(">");
  const std::string expected = "<12c\r\n" + std::string(300, 'a') + "\r\n0\r\n\r\n>";
  EXPECT_EQ(pair.sent(), expected);
  // The count includes the chunk framing but not the skipped bytes.
  EXPECT_EQ(pair.connection.dataUp(), expected.size());
}

TEST(Connection, QueuedBytesSurviveAMoveAndLeaveInOrderOnClose) {
  SocketPair pair;
  // Without blocking, SendNow keeps what the socket does not take, so the connection holds a queue
  // when it is moved.
  pair.connection.setBlocking(false);
  pair.connection.SendNow(kLarge);
  pair.connection.SendNow("tail");
  Connection moved(std::move(pair.connection));
  EXPECT_FALSE(pair.connection);
  EXPECT_FALSE(moved.isBlocking());
  EXPECT_EQ(moved.sendingBlocked(1000), 1000u);
  // The reader has to run before close, which waits on this thread for the queue to empty.
  auto received = drain(pair.peer);
  moved.close(60000);
  EXPECT_TRUE(received.get() == kLarge + "tail");
}

TEST(Connection, AConnectionEndedForTakingNothingEndsAfterWhatIsOnItsWayToAPeerThatTookSome) {
  const struct {
    const char *endedBy;
    int64_t stallMs;
    /// Told to the owner, who ends the connection at the last unless the stall does.
    std::vector<int64_t> marks;
    // What the callback hears: the marks as they pass, then a 0 once the wait is over, even though
    // here it ends with the loss of the connection.
    std::vector<int64_t> told;
    const char *logged;
  } cases[] = {
      {"its send stall", 300, {100}, {100, 0}, "peer left no room in the send buffer for 300 ms"},
      {"its owner", 60000, {50, 150}, {50, 150, 0}, "peer took nothing while others waited for its place"},
  };
  for (const auto &[endedBy, stallMs, marks, told, logged] : cases) {
    std::vector<int64_t> heard;
    const std::string log = fullLogOf([&] {
      Socket::Server server(kAnyPort, "127.0.0.1");
      const Util::UniqueFd peer = connectTo(server.getBoundAddr().port());
      // Small buffers on both sides let only a little of the block through before the peer's
      // silence stops the sender.
      const int small = 4096;
      ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      Connection connection = server.accept();
      ::setsockopt(connection.getPureSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      connection.setSendStall(stallMs);
      // Returning false ends the connection. That happens only at the last mark of the second
      // case; in the first, the callback keeps saying yes at 100 ms and the stall of 300 ms ends
      // it.
      connection.whileThePeerTakesNothing(marks, [&, last = marks.back()](int64_t waited) {
        heard.push_back(waited);
        return waited != last || stallMs < 1000;
      });
      // Returns only after the connection has ended, so the same thread can read the peer's side
      // afterwards.
      connection.SendNow(kLarge);
      EXPECT_FALSE(connection) << endedBy;
      // What was sent is the peer's, and then the end; a reset would throw away what its kernel holds for it.
      char some[16 << 10];
      ssize_t got = 0;
      size_t received = 0;
      while ((got = ::recv(peer.get(), some, sizeof some, 0)) > 0) received += got;
      EXPECT_EQ(got, 0) << endedBy << ": " << std::strerror(errno);
      // dataUp counts what the kernel accepted, not the whole block that was passed to SendNow.
      EXPECT_EQ(received, connection.dataUp()) << endedBy;
      EXPECT_LT(received, kLarge.size()) << endedBy;
    });
    EXPECT_EQ(heard, told) << endedBy;
    EXPECT_THAT(log, testing::HasSubstr(logged)) << endedBy;
  }
}

TEST(Connection, ABlockingSendFollowsTheQueueAndWaitsOnANonBlockingDescriptor) {
  SocketPair pair;
  pair.connection.setBlocking(false);
  pair.connection.SendNow(kLarge);
  pair.connection.setBlocking(true);
  // The descriptor is switched behind the connection's back, which still counts itself as
  // blocking. A full socket now refuses a write at once, and SendNow has to wait for room itself
  // instead of taking that for a failure.
  Socket::setFDBlocking(pair.connection.getSocket(), false);
  auto received = drain(pair.peer);
  // The first block is still partly queued here and has to leave before any byte of the second.
  pair.connection.SendNow(kLarge);
  pair.connection.drop();
  EXPECT_TRUE(received.get() == kLarge + kLarge);
}

TEST(Connection, CloseGivesUpOnAPeerThatDoesNotRead) {
  SocketPair pair;
  pair.connection.setBlocking(false);
  pair.connection.SendNow(kLarge);
  // Nobody reads, so the queue cannot empty; the limit runs out and the rest of the block is given
  // up.
  pair.connection.close(20);
  EXPECT_FALSE(pair.connection);
  EXPECT_LT(receiveUntil(pair.peer.get()).size(), kLarge.size());
}

TEST(Connection, DropLeavesCopiesWorkingWhileCloseEndsThem) {
  SocketPair pair;
  pair.connection.Received().append("early");
  Connection first(pair.connection), second(pair.connection);
  const int descriptor = first.getSocket();
  std::vector<int> closed;
  first.onClose([&](int fd) { closed.push_back(fd); });
  first.drop();
  // Dropping one holder runs its callback with the descriptor number it had, although the other
  // holders go on.
  EXPECT_THAT(closed, testing::ElementsAre(descriptor));

  sendAll(pair.peer.get(), "!");
  EXPECT_TRUE(second.spool());
  EXPECT_EQ(second.Received().remove(6), "early!");
  // Unlike drop, close ends the connection underneath, so the copy finds the end at its next read.
  pair.connection.close();
  EXPECT_FALSE(second.spool());
  EXPECT_FALSE(second);
}

TEST(Connection, BlockedCallsEndWhenTheThreadIsStopped) {
  SocketPair writing, reading;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The read end stays open but unread: a write then fills the pipe and blocks, where a closed
  // read end would make it fail at once.
  const Util::UniqueFd unread(ends[0]);
  Connection piped(ends[1], -1);
  Socket::Server server(kAnyPort, "127.0.0.1");
  const std::function<void()> calls[] = {[&] { writing.connection.SendNow(kLarge); }, [&] { piped.SendNow(kLarge); },
                                         [&] { reading.connection.spool(); }, [&] { server.accept(); }};
  // Each call would block for good: a full socket, a full pipe, a read with no data and an accept
  // with no client. The stop alone has to end them.
  for (const auto &call : calls) EXPECT_TRUE(endsOnStop(call, [] { return true; }));
  EXPECT_FALSE(writing.connection) << "half a message must not be followed by the next";
  server.close();
}

TEST(Connection, ABlockingSendGivesUpWhenNoRoomOpensForTooLong) {
  SocketPair stalled, trickled, slow;
  for (SocketPair *pair : {&stalled, &trickled, &slow}) pair->connection.setSendStall(300);
  std::atomic<bool> sent = false;
  const auto sendOnThread = [&sent](Connection &connection) {
    sent = false;
    // The thread uses `sent` and the connection by reference, so it must be over before this
    // returns. If it does not end in time it is stopped and waited for again, and the result is
    // false.
    const int pid = Util::startThread([&connection, &sent] {
      connection.SendNow(kLarge);
      sent = true;
    });
    const bool ended = Util::waitForThread(pid, 20000);
    if (!ended) Util::stopThread(pid), Util::waitForThread(pid, 20000);
    return ended;
  };
  /// Reads up to `size` bytes at a time, each once `ready` holds, until the connection ends or the reader is stopped.
  const auto reader = [](SocketPair &pair, size_t size, std::string &received, std::function<bool()> ready) {
    return std::jthread([&pair, size, &received, ready = std::move(ready)](std::stop_token stop) {
      std::string piece(size, '\0');
      // Three things end the loop: a stop request, `ready` not coming true in the time waitUntil
      // allows, and a recv that returns 0 or an error.
      for (ssize_t count; waitUntil([&] { return stop.stop_requested() || ready(); }) && !stop.stop_requested() &&
                          (count = ::recv(pair.peer.get(), piece.data(), size, 0)) > 0;)
        received.append(piece, 0, count);
    });
  };
  bool ended = false;
  const std::string log = fullLogOf([&] { ended = sendOnThread(stalled.connection); });
  ASSERT_TRUE(ended) << "a peer that reads nothing holds the sender for ever";
  EXPECT_FALSE(stalled.connection);
  EXPECT_EQ(stalled.connection.getError(), "Connection timed out");
  EXPECT_THAT(log, testing::HasSubstr("peer left no room in the send buffer for 300 ms"));

  // A few bytes now and then are taken, but open no room for the next write, as with a peer that has stopped. Their
  // pace is the point here: they come more often than the limit, and one that comes late only leaves less room.
  std::string trickle;
  {
    uint64_t last = 0;
    // Declared after `last` and inside this block, so the jthread is stopped and joined before
    // `last` goes away and before `trickle` is looked at.
    const std::jthread taking = reader(trickled, 4 << 10, trickle, [&last] {
      if (Util::bootMS() < last + 100) return false;
      last = Util::bootMS();
      return true;
    });
    ASSERT_TRUE(sendOnThread(trickled.connection));
    EXPECT_EQ(trickled.connection.getError(), "Connection timed out");
  }
  EXPECT_FALSE(trickle.empty());

  // Each read comes once the sender waits for room, so that it waits again and again, each time for no longer than the
  // reader takes to see that.
  std::string received;
  // A poll that returns 0 means the sender's socket has no room, so the reader acts only while the
  // sender is stuck. Once `sent` is set, it reads the remainder without that condition.
  std::jthread taking = reader(slow, 256 << 10, received, [&sent, sender = slow.connection.getSocket()] {
    pollfd room{.fd = sender, .events = POLLOUT};
    return sent || ::poll(&room, 1, 0) == 0;
  });
  ASSERT_TRUE(sendOnThread(slow.connection));
  EXPECT_TRUE(slow.connection);
  slow.connection.close();
  // Joined without a stop request: the close above lets recv reach the end of the stream, so the
  // reader leaves only after the last byte.
  taking.join();
  EXPECT_TRUE(received == kLarge);
}

TEST(Connection, CountsAsTakenWhatThePeerHasAcknowledged) {
  Socket::Server server(kAnyPort, "127.0.0.1");
  const Util::UniqueFd peer = connectTo(server.getBoundAddr().port());
  Connection connection = server.accept();
  connection.setBlocking(false);
  connection.SendNow(kLarge);
  const uint64_t written = connection.dataUp();
  ASSERT_GT(written, 0u);
  // The kernel accepts more than it can deliver: what does not fit in the peer's receive buffer
  // stays unacknowledged.
  EXPECT_LT(connection.dataTaken(), written) << "the peer has read nothing, and its receive buffer is smaller";
  std::string piece(written, '\0');
  ASSERT_EQ(::recv(peer.get(), piece.data(), written, MSG_WAITALL), static_cast<ssize_t>(written));
  // Acknowledgements travel on their own time, so the count may lag behind the read and has to be
  // waited for.
  EXPECT_TRUE(waitUntil([&] { return connection.dataTaken() == written; }));

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const Util::UniqueFd unread(ends[0]);
  Connection piped(ends[1], -1);
  piped.setBlocking(false);
  piped.SendNow("bytes");
  // A pipe has no acknowledgements, so written bytes count as taken although nobody has read them.
  EXPECT_EQ(piped.dataTaken(), 5u);
}

TEST(Connection, AReaderThatIsGoneRaisesNoSignal) {
  // With the default action a SIGPIPE would kill the whole test process. Both kinds of descriptor
  // are tried because MSG_NOSIGNAL works for sockets only, not for a write to a pipe.
  signal(SIGPIPE, SIG_DFL);
  SocketPair pair;
  pair.peer.reset();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  Connection piped(ends[1], -1);
  for (Connection *connection : {&pair.connection, &piped}) {
    connection->SendNow("x");
    EXPECT_FALSE(*connection);
    EXPECT_EQ(connection->getError(), "Broken pipe");
  }
}

TEST(Connection, ACrowdedBufferIsCompactedInPlaceOfARead) {
  SocketPair pair;
  for (size_t i = 0; i <= Socket::Buffer::kCrowded; ++i) pair.connection.Received().prepend("\n");
  // The peer sends nothing, so an actual read would wait. True can come only from merging the
  // kCrowded + 1 one-byte parts.
  EXPECT_TRUE(pair.connection.spool());
  EXPECT_EQ(pair.connection.Received().size(), 2u);
}

TEST(Connection, OnlyOneHolderGetsAFilesLock) {
  const TempDir folder;
  // Each call opens the file anew. The lock belongs to such an opening and not to the process, or
  // the second connection would get it too.
  const auto openFile = [&] { return open((folder / "file").c_str(), O_WRONLY | O_CREAT, 0600); };
  Connection second(openFile());
  {
    Connection first(openFile());
    EXPECT_TRUE(first.lock());
    EXPECT_FALSE(second.lock());
    first.SendNow(kLarge);
  }
  EXPECT_TRUE(second.lock());
  EXPECT_TRUE(readFile(folder / "file") == kLarge);
}

TEST(Connection, AFailedOpenTellsWhyAndLeavesNoDescriptor) {
  const uint16_t port = freePort();
  const size_t before = descriptorCount();
  // Both objects stay alive until the descriptors are counted, so a failed connection may not hold
  // one even before its destructor runs. The long path does not fit in a Unix socket address.
  const Connection refused("127.0.0.1", port, false), tooLong("/" + std::string(200, 'x'));
  EXPECT_EQ(refused.getError(), "Connection refused");
  EXPECT_EQ(tooLong.getError(), "File name too long");
  EXPECT_FALSE(refused || tooLong);
  EXPECT_EQ(descriptorCount(), before);
}

TEST(Listener, TheWildcardTakesIPv4ClientsAndNamesThemPlainly) {
  Socket::Server server(kAnyPort, "0.0.0.0", true);
  const uint16_t port = server.getBoundAddr().port();
  // The server was made non-blocking, so with no client it returns an empty connection at once.
  EXPECT_FALSE(server.accept());
  EXPECT_FALSE(Socket::Server(port, "127.0.0.1").connected());
  EXPECT_FALSE(Socket::Server(kAnyPort, "localhost").connected());

  Connection client("127.0.0.1", port, false);
  server.setBlocking(true);
  // The argument makes the accepted connection non-blocking, although the server itself blocks by
  // now.
  Connection accepted = server.accept(true);
  EXPECT_EQ(accepted.getHost() + " " + accepted.getBoundAddress(), "127.0.0.1 127.0.0.1");
  EXPECT_TRUE(accepted.isAddress("127.0.0.0/8") && accepted.isLocal());
  EXPECT_FALSE(accepted.isBlocking());
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  getsockopt(accepted.getSocket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
  EXPECT_TRUE(noDelay);

  client.SendNow("ping");
  // peek copies the bytes without taking them from the socket, so spool reads them a second time
  // and "ping" appears twice.
  ASSERT_TRUE(accepted.waitReadable(-1) && accepted.peek() && accepted.spool());
  EXPECT_EQ(accepted.Received().remove(8), "pingping");
  accepted.setHost("10.0.0.9");
  EXPECT_TRUE(accepted.isAddress("10.0.0.0/8"));
  server.close();
}

TEST(Listener, OutlivesAShortageOfDescriptorsButNotAShutdown) {
  Socket::Server server(kAnyPort, "127.0.0.1");
  const Util::UniqueFd client = connectTo(server.getBoundAddr().port());
  // The sanitizers need descriptors of their own the first time that they see a pause.
  Util::sleepUnlessStopped(1);
  rlimit usual;
  getrlimit(RLIMIT_NOFILE, &usual);
  // With a soft limit of 3 only the numbers 0 to 2 may be used, so accept can get no new
  // descriptor. The hard limit is kept, which allows the soft one to be raised again.
  const rlimit scarce{3, usual.rlim_max};
  setrlimit(RLIMIT_NOFILE, &scarce);
  const bool acceptedWhileScarce = server.accept().connected();
  setrlimit(RLIMIT_NOFILE, &usual);
  EXPECT_FALSE(acceptedWhileScarce);
  // The client was not lost: it stayed in the listen queue through the failed accept.
  EXPECT_TRUE(server.accept());

  shutdown(server.getSocket(), SHUT_RDWR);
  EXPECT_FALSE(server.accept());
  EXPECT_FALSE(server.connected());
}

TEST(Listener, ReplacesAStaleSocketButNoOtherFile) {
  const TempDir folder;
  Socket::Server(folder / "socket").close();
  // A socket file left at the path would make the bind fail with "address in use" unless it is
  // removed first. The regular file below must not be removed that way.
  Socket::Server server(folder / "socket");
  EXPECT_TRUE(Connection(folder / "socket"));
  EXPECT_TRUE(server.accept());
  server.close();

  writeFile(folder / "notes", "precious");
  EXPECT_FALSE(Socket::Server(folder / "notes").connected());
  EXPECT_EQ(readFile(folder / "notes"), "precious");
}

} // namespace
