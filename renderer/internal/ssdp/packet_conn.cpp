#include "ssdp/packet_conn.h"

#include "common/waker.h"
#include "netutil/address.h"
#include "netutil/socket.h"

namespace Renda::ssdp {
namespace {

Error errorUnless(bool succeeded) { return succeeded ? Error() : systemError(); }

/// Never blocks but in `Waker::wait`, so the thread that uses it can always be joined.
class UdpConn final : public packetConn {
public:
  explicit UdpConn(Util::UniqueFd socket) : socket_(std::move(socket)) {}

  void Close() override { closed_.wake(); }

  Result<std::optional<Received>> ReadFromUDP(std::span<char> buffer) override {
    if (closed_.wait(deadline_, socket_.get()) != Waker::Reason::Readable) return {std::nullopt};
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    const ssize_t count = ::recvfrom(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&sender), &size);
    if (count < 0) return systemError();
    return {Received{static_cast<size_t>(count), sender}};
  }

  Error SetDeadline(Clock::time_point deadline) override {
    deadline_ = deadline;
    return {};
  }

  Error SetReadBuffer(int bytes) override {
    return errorUnless(netutil::setOption(socket_.get(), SOL_SOCKET, SO_RCVBUF, bytes));
  }

  Error Write(std::string_view bytes) override {
    return errorUnless(::send(socket_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT) >= 0);
  }

  Error WriteToUDP(std::string_view bytes, const sockaddr_in &address) override {
    return errorUnless(::sendto(socket_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr *>(&address), sizeof address) >= 0);
  }

private:
  Util::UniqueFd socket_;
  Waker closed_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

OpenedConn adopt(Result<Util::UniqueFd> socket) {
  if (socket.error) return socket.error;
  return {std::make_shared<UdpConn>(std::move(socket.value))};
}

} // namespace

OpenedConn dialGroup(std::optional<in_addr> local) { return adopt(netutil::connectUDP(local, netutil::ssdpGroup())); }
OpenedConn listenToGroup() { return adopt(netutil::joinGroup(netutil::ssdpGroup())); }

} // namespace Renda::ssdp
