/*
 * Sends real datagrams between UDP connections, and to a Python peer, mostly over loopback
 * addresses. The tests follow how a connection learns its destination from a sender, what survives
 * when its socket is replaced, copied, swapped or adopted, and how multicast, oversize datagrams
 * and pacing behave. Delivery is not immediate, so results that depend on it are polled for.
 */
#include "datagrams.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

using namespace Testing;
using Socket::UDPConnection;

TEST(Udp, RepliesToTheLastSenderFromTheAddressItAsked) {
  enterPrivateNetwork();
  for (const bool dualStack : {true, false}) {
    UDPConnection server;
    // An IPv4 destination set before the bind gives an IPv4 socket; without it the socket also
    // serves ::1.
    if (!dualStack) server.setDestination(addressOf("127.0.0.1", 9));
    const uint16_t port = server.bind(0);
    ASSERT_NE(port, 0);
    server.allocateDestination(true);

    // A connected peer hears only the very address that it sent to.
    Process peer(python(R"(
import socket, sys
for host in sys.argv[2:]:
    s = socket.socket(socket.AF_INET6 if ':' in host else socket.AF_INET, socket.SOCK_DGRAM)
    s.connect((host, int(sys.argv[1])))
    s.send(b'ask')
    assert s.recv(100) == b'answer'
)",
                        {std::to_string(port), "127.0.0.2", "127.0.0.3", dualStack ? "::1" : kPrivateAddress}));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(nextDatagram(server), "ask");
      // An empty send puts nothing on the wire, or the peer would receive an empty datagram in
      // place of its answer.
      server.SendNow("", 0);
      server.SendNow("answer");
    }
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    // Three answers of 6 bytes went up and three questions of 3 bytes came down.
    EXPECT_EQ(server.dataUp(), 18u);
    EXPECT_EQ(server.dataDown(), 9u);
  }
}

TEST(Udp, ATakenPortIsNoticedButAPeerCanStillGetASocketOfItsOwn) {
  LoopbackUdp listener, peer;
  for (const char *iface : {"127.0.0.1", ""}) {
    UDPConnection second;
    EXPECT_EQ(second.bind(listener.address.port(), iface), 0);
    EXPECT_FALSE(second);
  }

  peer.setDestination(listener.address);
  peer.SendNow("first");
  listener.allocateDestination(true);
  ASSERT_EQ(nextDatagram(listener), "first");
  // The copy gets a socket of its own but carries over the sender's address and the last datagram,
  // which is why "first" can be read from it below.
  UDPConnection session(listener);
  EXPECT_FALSE(session.getSock() == listener.getSock());
  session.setAddresses(nullptr, 0, listener.address, listener.address.size());
  // Once connected, the new socket shares the listener's port, and the kernel hands it the
  // datagrams of this one peer.
  ASSERT_TRUE(session.connect());
  EXPECT_TRUE(session.equals(peer.address, listener.address));
  peer.SendNow("second");
  EXPECT_EQ(nextDatagram(session), "first");
  EXPECT_EQ(nextDatagram(session), "second");

  peer.close();
  session.SendNow("to nobody");
  // Only a connected socket is told that nobody listens. The error comes back after the send, so
  // it may take several tries to see it.
  EXPECT_TRUE(waitUntil([&] { return !session.Receive() && !session; }));
}

TEST(Udp, AFamilySwitchKeepsInterfacePortAndMode) {
  LoopbackUdp peer;
  UDPConnection udp(true);
  const uint16_t port = udp.bind(freePort(), "127.0.0.1");
  udp.setIgnoreSendErrors(true);
  // While send errors are ignored, the destination that needs another address family is refused
  // and the socket stays.
  EXPECT_FALSE(udp.setDestination(peer.address));
  udp.setIgnoreSendErrors(false);
  // Now the socket is replaced, and the new one has to get the same interface, port and
  // non-blocking mode again.
  ASSERT_TRUE(udp.setDestination(peer.address));

  EXPECT_EQ(udp.getBoundAddr().toString(), "127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(fcntl(udp.getSock(), F_GETFL) & O_NONBLOCK);
  udp.SendNow("hello");
  EXPECT_EQ(nextDatagram(peer), "hello");

  UDPConnection unbound;
  ASSERT_TRUE(unbound.setDestination(peer.address));
  // A socket that was never bound must not be bound by the switch either.
  EXPECT_FALSE(unbound.getBoundAddr());
  unbound.SendNow("again");
  EXPECT_EQ(nextDatagram(peer), "again");
}

TEST(Udp, OnlyASocketThatAsksFollowsItsSenders) {
  for (const bool asks : {false, true}) {
    UDPConnection udp;
    const uint16_t port = udp.bind(0, "127.0.0.1");
    if (asks) udp.allocateDestination(false);
    LoopbackUdp peer;
    peer.setDestination(addressOf("127.0.0.1", port));
    peer.SendNow("hi");
    ASSERT_EQ(nextDatagram(udp), "hi");
    // Without the request the remote port stays 0, although the datagram itself was received.
    EXPECT_EQ(udp.getRemoteAddr().port(), asks ? peer.address.port() : 0) << asks;
  }
}

TEST(Udp, WithoutAResolvableDestinationTheNextSenderBecomesIt) {
  enterPrivateNetwork();
  LoopbackUdp udp, peer;
  udp.SetDestination("::1", 9);
  // The failed lookup leaves no destination, and the next sender fills the gap without a call to
  // allocateDestination here.
  EXPECT_EQ(udp.getRemoteAddr().port(), 0);
  peer.SetDestination("127.0.0.1", udp.address.port());
  peer.SendNow("me");
  EXPECT_EQ(nextDatagram(udp), "me");
  EXPECT_EQ(udp.getRemoteAddr(), peer.address);
}

TEST(Udp, JoinsMulticastGroupsWhereItCan) {
  enterPrivateNetwork();
  // `nodad` skips duplicate address detection, during which the new address could not be used yet.
  outputOf({"ip", "address", "add", "fd00::1/64", "dev", "lan0", "nodad"});
  // The first address belongs to no interface here. It is passed over as long as another entry of
  // the list works; alone, as below, it makes the bind fail.
  const std::string list = std::string("198.51.100.7,[") + kPrivateAddress + "]";
  for (const auto &[group, interfaces] : {std::pair<std::string, std::string>{"239.1.2.3", ""},
                                          {"239.1.2.4", list},
                                          {"ff15::7", "fe80::1%lan0,fe80::1%lan1"}}) {
    UDPConnection first, second, sender;
    ASSERT_EQ(first.bind(5004, group, interfaces), 5004) << group;
    // Two sockets can hold the same port for a group, and each gets its own copy of what is sent.
    ASSERT_EQ(second.bind(5004, group, interfaces), 5004) << group;
    sender.setDestination(addressOf(group, 5004));
    sender.setMulticastTTL(1);
    // Sends again on every try, so a datagram that is lost or comes too early does not fail the
    // test.
    EXPECT_TRUE(waitUntil([&] { return sender.SendNow(group), first.Receive(); })) << group;
    EXPECT_EQ(nextDatagram(second), group);
  }

  UDPConnection refused;
  EXPECT_EQ(refused.bind(5004, "239.1.2.3", "198.51.100.7"), 0);
  EXPECT_FALSE(refused);
  EXPECT_EQ(UDPConnection(addressOf("::1", 9), {}).bind(5004, "239.1.2.3"), 0);
}

TEST(Udp, AnOversizeDatagramIsLostAndMakesRoomForTheNext) {
  LoopbackUdp udp;
  const std::string large = randomBytes(3000);
  udp.SendNow(large);
  // The datagram is not delivered, but its full 3000 bytes are counted, and the buffer grows to
  // 4096 so that an equal one fits next time.
  EXPECT_TRUE(waitUntil([&] { return !udp.Receive() && udp.dataDown() == large.size(); }));
  EXPECT_EQ(udp.data.rsize(), 4096u);
  udp.SendNow(large);
  EXPECT_EQ(nextDatagram(udp), large);
}

TEST(Udp, PacingKeepsOrderAndDrainsALongQueueFaster) {
  LoopbackUdp sender, receiver;
  sender.setDestination(receiver.address);
  sender.sendPaced(0);
  EXPECT_EQ(sender.timeToNextPace(), sender.kNothingQueued);

  char sent = 0;
  // Each datagram is one byte with a rising value, so the receiver can check order and
  // completeness.
  const auto sendNext = [&] { sender.sendPaced(&++sent, 1, true); };
  sendNext();
  EXPECT_EQ(sender.dataUp(), 1u);
  while (sender.timeToNextPace() == sender.kNothingQueued) sendNext();

  // The moment of the last send is where the wait is longest.
  uint64_t lastSend = Util::getMicros();
  while (sender.timeToNextPace(lastSend) == 0 || sender.timeToNextPace(lastSend - 1) != 0) --lastSend;
  // With one datagram queued the gap is 5000 microseconds.
  EXPECT_EQ(sender.timeToNextPace(lastSend), 5000u);
  for (int queued = 1; queued < 10; ++queued) sendNext();
  // Ten are queued now, which halves the gap to 2500; 100 have passed, so 2400 remain.
  EXPECT_EQ(sender.timeToNextPace(lastSend + 100), 2400u);

  while (sender.timeToNextPace() != sender.kNothingQueued) sender.sendPaced(20000);
  for (char expected = 1; expected <= sent; ++expected) EXPECT_EQ(nextDatagram(receiver), std::string(1, expected));

  receiver.SendNow("ends the wait");
  // The datagram sent to this socket has to cut the wait short, as the time given would
  // practically never run out.
  sender.sendPaced(UINT64_MAX / 2);
}

TEST(Udp, SwappedAndAdoptedSocketsKeepTheirTraffic) {
  LoopbackUdp first, second;
  const int number = first.getSock();
  first.SendNow("for the first socket");
  first.swapSocket(second);
  // The number stays while the socket behind it changes, so code that holds the number keeps
  // working. Close-on-exec belongs to the number and has to be set after the exchange too.
  EXPECT_EQ(first.getSock(), number);
  EXPECT_TRUE(fcntl(number, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(first.getRemoteAddr(), second.address);
  // The datagram was waiting in the first socket before the swap and moved with it.
  EXPECT_EQ(nextDatagram(second), "for the first socket");

  second.close();
  // `second` is closed, so there is nothing to exchange and `first` keeps its socket and
  // destination.
  first.swapSocket(second);
  EXPECT_EQ(first.getRemoteAddr(), second.address);
  EXPECT_FALSE(first == second);
  // The duplicate gives `second` a descriptor of its own for the socket it once had, hence the
  // familiar port.
  second.assimilate(dup(number));
  EXPECT_EQ(second.getBoundAddr().port(), second.address.port());
}

} // namespace
