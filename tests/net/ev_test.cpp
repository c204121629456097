#include "base/platform.h"
#include "base/threads.h"
#include "base/util.h"
#include "net/ev.h"
#include "net/udp.h"
#include "support/log.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <thread>

namespace {

using testing::HasSubstr;

/// Longer than a test may run: a wait that is not ended fails it.
constexpr uint64_t kLongMs = 600'000;

/// A pipe whose read end is ready.
struct Ready : Platform::Pipe {
  Ready() : Pipe(*Platform::makePipe()) { EXPECT_EQ(write(writeEnd.get(), "x", 1), 1); }
  int fd() const { return readEnd.get(); }
};

TEST(EventLoop, ReturnsReadyIdsSmallestFirstWhateverTheDescriptorNumber) {
  ASSERT_TRUE(Util::sysSetNrOpenFiles(2048));
  const Ready low;
  const Util::UniqueFd high(fcntl(low.fd(), F_DUPFD_CLOEXEC, 1500));
  Event::Loop loop;
  loop.addSocket(7, low.fd());
  loop.addSocket(3, high.get());
  EXPECT_THAT(Testing::logOf([&] { loop.addSocket(1, low.fd()); }), HasSubstr("already installed"));
  EXPECT_EQ(loop.await(kLongMs), 3u);
  EXPECT_EQ(loop.await(kLongMs), 7u);
}

TEST(EventLoop, ACallbackMayRemoveItselfAndOthers) {
  const Ready first, second;
  std::string calls;
  bool wantsToWrite = false;
  Event::Loop loop;
  loop.addSocket(first.fd(), [&, name = std::string(100, 'f')](void *) {
    loop.remove(first.fd());
    loop.remove(second.fd());
    calls += name[0];
  });
  loop.addSocket(second.fd(), [&](void *) { calls += 's'; });
  loop.addSendSocket(
      first.writeEnd.get(), [&](void *) { calls += 'w'; }, [](void *flag) { return *static_cast<bool *>(flag); },
      &wantsToWrite);
  loop.await(kLongMs);
  wantsToWrite = true;
  loop.await(kLongMs);
  EXPECT_EQ(calls, "fw");
}

TEST(EventLoop, DropsADescriptorThatWasClosedBehindItsBack) {
  Event::Loop loop;
  const std::string log = Testing::logOf([&] {
    loop.addSocket(5, Ready().fd());
    EXPECT_EQ(loop.await(kLongMs), 0u);
  });
  EXPECT_THAT(log, HasSubstr("(returning 5) became invalid"));
  EXPECT_EQ(Testing::logOf([&] { loop.await(0); }), "");
}

TEST(EventLoop, TimersCatchUpInOrderAndCanEndThemselves) {
  Event::Loop loop;
  std::string fired;
  EXPECT_EQ(loop.addInterval([] { return 1; }, 0), Event::Loop::kNoInterval);
  const uint64_t thrice = loop.addInterval([&] { return (fired += 'a').size() < 3 ? 1 : 0; }, 1);
  const uint64_t once = loop.addInterval(
      [&, name = std::string(100, 'b')] {
        loop.removeInterval(thrice + 1);
        fired += name[0];
        return 1;
      },
      kLongMs);
  loop.rescheduleInterval(once, 10);
  Util::wait(20);
  loop.await(0);
  EXPECT_EQ(fired, "aaab");
  EXPECT_THAT(Testing::logOf([&] { loop.rescheduleInterval(thrice, 1); }), HasSubstr("non-scheduled timer 0!"));
}

TEST(EventLoop, AWaitEndsOnATimerOnSigcontAndOnAStop) {
  Event::Loop loop;
  loop.setup();
  const uint64_t timer = loop.addInterval([] { return 10; }, 10);
  EXPECT_EQ(loop.await(kLongMs), 0u);
  loop.removeInterval(timer);

  const std::jthread other([] { raise(SIGCONT); });
  EXPECT_EQ(loop.await(kLongMs), Event::Loop::kContinued);

  const int pid = Util::startThread([] { EXPECT_EQ(Event::Loop().await(UINT64_MAX), 0u); });
  Util::stopThread(pid);
  EXPECT_TRUE(Util::waitForThread(pid, 60'000));
}

TEST(EventLoop, PacesOutASendQueueAndDeletesItOnRemoval) {
  Socket::UDPConnection receiver(true);
  const uint16_t port = receiver.bind(0, "127.0.0.1");
  auto *sender = std::make_unique<Socket::UDPConnection>().release();
  sender->SetDestination("127.0.0.1", port);
  for (const char byte : std::string("abcdefgh")) sender->sendPaced(&byte, 1);

  std::string received;
  Event::Loop loop;
  loop.addSendQueue(sender);
  loop.addSocket(receiver.getSock(), [&](void *) {
    while (receiver.Receive()) received += receiver.data.view();
  });
  while (received.size() < 8) loop.await(kLongMs);
  EXPECT_EQ(received, "abcdefgh");
  const int fd = sender->getSock();
  loop.remove(fd);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

} // namespace
