// The datagram socket that SSDP speaks through.
#pragma once

#include "common/context.h"
#include "common/error.h"

#include <memory>
#include <netinet/in.h>
#include <optional>
#include <span>

namespace Renda::ssdp {

struct Received {
  size_t count;
  sockaddr_in sender;
};

class packetConn {
public:
  virtual ~packetConn() = default;
  /// Ends a read in progress and all later ones. Any thread may call it.
  virtual void Close() = 0;
  /// Nothing when the deadline passes or the socket is closed. A longer datagram is cut to the buffer.
  virtual Result<std::optional<Received>> ReadFromUDP(std::span<char> buffer) = 0;
  virtual Error SetDeadline(Clock::time_point deadline) = 0;
  virtual Error SetReadBuffer(int bytes) = 0;
  /// To the address that the socket is connected to.
  virtual Error Write(std::string_view bytes) = 0;
  virtual Error WriteToUDP(std::string_view bytes, const sockaddr_in &address) = 0;
};

using OpenedConn = Result<std::shared_ptr<packetConn>>;

/// Connected to the SSDP group.
OpenedConn dialGroup(std::optional<in_addr> local);
/// Receives what is sent to the SSDP group.
OpenedConn listenToGroup();

} // namespace Renda::ssdp
