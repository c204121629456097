// Sending, pacing and receiving on a UDP connection.
#include "base/log.h"
#include "base/threads.h"
#include "base/timing.h"
#include "net/dtls_session.h"
#include "net/udp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Socket {
namespace {

constexpr uint64_t kQuietMicros = 10000;
constexpr uint64_t kDrainMicros = 25000;
constexpr uint64_t kLongestGapMicros = 5000;

struct ControlSpace {
  alignas(cmsghdr) char bytes[256] = {};
};

template <typename Info>
void attach(msghdr &message, ControlSpace &space, int level, int type, const Info &info) {
  message.msg_control = space.bytes;
  message.msg_controllen = CMSG_SPACE(sizeof info);
  cmsghdr *header = CMSG_FIRSTHDR(&message);
  header->cmsg_len = CMSG_LEN(sizeof info);
  header->cmsg_level = level;
  header->cmsg_type = type;
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
}

void attachSource(msghdr &message, ControlSpace &space, int family, const Address &source, uint32_t interface) {
  const std::string bytes = source.binForm();
  if (bytes.empty()) return;
  if (family == AF_INET) {
    in_pktinfo info{};
    info.ipi_ifindex = interface;
    std::memcpy(&info.ipi_spec_dst, &bytes[bytes.size() - sizeof(in_addr)], sizeof(in_addr));
    attach(message, space, IPPROTO_IP, IP_PKTINFO, info);
  } else if (family == AF_INET6) {
    in6_pktinfo info{.ipi6_ifindex = interface};
    std::memcpy(&info.ipi6_addr, bytes.data(), sizeof(in6_addr));
    attach(message, space, IPPROTO_IPV6, IPV6_PKTINFO, info);
  }
}

template <typename Info>
Info contentOf(cmsghdr *header) {
  Info info;
  std::memcpy(&info, CMSG_DATA(header), sizeof info);
  return info;
}

/// False when the wait should end: the socket is readable, or the thread is stopped.
bool staysIdle(int fd, uint64_t micros) {
  pollfd readable{fd, POLLIN};
  if (Util::pollUnlessStopped({&readable, 1}, micros / 1000)) return false;
  if (micros < 1000) Util::usleep(micros);
  return true;
}

} // namespace

void UDPConnection::SendNow(const char *bytes, size_t len) { SendNow(bytes, len, remoteAddr, remoteAddr.size()); }

void UDPConnection::SendNow(const char *bytes, size_t len, const sockaddr *addr, size_t addrLen) {
  if (!len || !sock) return;
  iovec content{const_cast<char *>(bytes), len};
  msghdr message{.msg_iov = &content, .msg_iovlen = 1};
  ControlSpace control;
  if (!isConnected && addrLen) {
    message.msg_name = const_cast<sockaddr *>(addr);
    message.msg_namelen = addrLen;
    if (hasLocalSource) attachSource(message, control, family, localAddr, recvInterface);
  }

  const ssize_t sent = sendmsg(getSock(), &message, MSG_NOSIGNAL);
  if (sent > 0) up += sent;
  if (sent > 0 || ignoreSendErrors || (!isConnected && errno == ENETUNREACH)) return;
  if (isConnected && errno == EDESTADDRREQ) return close();
  if (message.msg_control)
    VESK_LOG(Fail, "Could not send UDP data through %d: %s (%d)", getSock(), strerror(errno), errno);
  else
    VESK_LOG(Fail, "Could not send UDP data through %d: %s", getSock(), strerror(errno));
}

void UDPConnection::sendPaced(const char *bytes, size_t len, bool encrypt) {
  if (encrypt && dtls) return dtls->send(Util::asBytes(bytes, len));
  const uint64_t now = Util::getMicros();
  if (paceQueue.empty() && now - lastPace > kQuietMicros) {
    SendNow(bytes, len);
    lastPace = now;
  } else {
    paceQueue.emplace_back(bytes, len);
  }
}

uint64_t UDPConnection::timeToNextPace(uint64_t now) const {
  if (paceQueue.empty()) return kNothingQueued;
  const uint64_t gap = std::min<uint64_t>(kDrainMicros / paceQueue.size(), kLongestGapMicros);
  const uint64_t elapsed = (now ? now : Util::getMicros()) - lastPace;
  return elapsed < gap ? gap - elapsed : 0;
}

void UDPConnection::sendNextPaced(uint64_t now) {
  if (paceQueue.empty()) return;
  SendNow(paceQueue.front());
  paceQueue.pop_front();
  lastPace = now;
}

void UDPConnection::sendPaced(uint64_t budgetMicros) {
  const uint64_t start = Util::getMicros();
  uint64_t now = start;
  do {
    const uint64_t wait = std::min(budgetMicros - (now - start), timeToNextPace(now));
    if (!wait)
      sendNextPaced(now);
    else if (staysIdle(getSock(), wait))
      now = Util::getMicros();
    else
      return;
  } while (now - start < budgetMicros);
}

bool UDPConnection::Receive() {
  for (;;) {
    if (dtls && dtls->receivePending()) return true;
    if (!std::exchange(pendingReceive, false) && !readDatagram()) return false;
    if (const Datagram datagram = classify(); datagram != Datagram::Consumed) return datagram == Datagram::ForCaller;
  }
}

bool UDPConnection::onData() {
  const Datagram datagram = classify();
  return datagram == Datagram::Consumed ? Receive() : datagram == Datagram::ForCaller;
}

UDPConnection::Datagram UDPConnection::classify() {
  wasEncrypted = false;
  if (!data.size()) return Datagram::None;
  return !dtls || dtls->receive() ? Datagram::ForCaller : Datagram::Consumed;
}

bool UDPConnection::readDatagram() {
  if (!sock) return false;
  data.truncate(0);
  sockaddr_in6 sender{};
  ControlSpace control;
  iovec room{data.data(), data.rsize()};
  msghdr message{&sender, sizeof sender, &room, 1, control.bytes, sizeof control.bytes};
  const ssize_t length = recvmsg(getSock(), &message, MSG_DONTWAIT | MSG_TRUNC);
  if (length < 0) {
    if (isConnected && errno == ECONNREFUSED)
      close();
    else if (errno != EAGAIN)
      VESK_LOG(Info, "UDP receive: %d (%s)", errno, strerror(errno));
    return false;
  }

  if (!isConnected && remoteAddr && message.msg_namelen)
    remoteAddr.assign(&sender, std::min<size_t>(message.msg_namelen, sizeof sender));
  if (!isConnected && localAddr) readPacketInfo(message);
  down += length;
  if (message.msg_flags & MSG_TRUNC) {
    VESK_LOG(Info, "Doubling UDP socket buffer from %zu to %zu", data.rsize(), 2 * data.rsize());
    data.allocate(2 * data.rsize());
  } else {
    data.size() = length;
  }
  return true;
}

void UDPConnection::readPacketInfo(msghdr &message) {
  for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    std::string bytes;
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
      const auto info = contentOf<in_pktinfo>(header);
      if (family == AF_INET6) bytes = std::string(10, '\0') + "\xFF\xFF";
      bytes += Util::asText(Util::asBytes(&info.ipi_spec_dst, sizeof(in_addr)));
      recvInterface = info.ipi_ifindex;
    } else if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
      const auto info = contentOf<in6_pktinfo>(header);
      bytes = Util::asText(Util::asBytes(&info.ipi6_addr, sizeof(in6_addr)));
      recvInterface = info.ipi6_ifindex;
    } else {
      continue;
    }
    localAddr = Address::fromIp(bytes, boundAddr.port());
    hasLocalSource = true;
  }
}

} // namespace Socket
