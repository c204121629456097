// The WebSocket protocol (RFC 6455) over a connection that the caller keeps alive, in either role.
#pragma once

#include "base/resizeable_pointer.h"
#include "net/held_bytes.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Socket {
class Connection;
}

namespace HTTP {

class Parser;
class URL;

/// A failed handshake closes the connection, so the websocket tests false.
class Websocket {
public:
  enum Opcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

  /// A peer that announces a longer message is disconnected. Of a server, what a peer has sent of a message that it
  /// has not ended draws on the share of `HeldBytes`, and the peer is disconnected when that runs out.
  static constexpr uint64_t kMaxMessageSize = 16 << 20;
  /// How long a server lets a peer take over one message, as it lets a client take over a request's head: a stranger
  /// could otherwise drip a byte now and then, and hold its connection for ever.
  static constexpr int64_t kMaxMessageMs = 60'000;

  /// Wraps a connection that already speaks the protocol.
  Websocket(Socket::Connection &conn, bool isClient);
  /// Connects `conn` to `url` as a client; `headers` are added to the request.
  Websocket(Socket::Connection &conn, const URL &url, const std::map<std::string, std::string> *headers = nullptr);
  /// Answers the upgrade that `request` asks for, with the headers that `response` already has.
  Websocket(Socket::Connection &conn, const Parser &request, Parser &response);

  /// True when `data` holds a whole message. Control frames are dealt with on the way and give false, one per call.
  /// The socket is read at most once, and only with `mayRead`. A peer that breaks the protocol is sent the Close that
  /// says why and disconnected, and a peer's Close is answered in kind; no extension is agreed on.
  bool readFrame(bool mayRead = true);
  /// Waits for the next message; false once the connection has ended or the thread is stopped.
  bool readLoop();

  void sendFrame(const char *payload, unsigned int len, unsigned int opcode = Text);
  void sendFrame(const std::string &text);
  /// Starts a frame whose `len` bytes follow in any number of `sendFrameData` calls.
  void sendFrameHead(unsigned int len, unsigned int opcode = Text);
  void sendFrameData(const char *payload, unsigned int len);

  explicit operator bool() const;
  /// In place of `kMaxMessageMs`.
  void setMessageTimeLimit(int64_t ms) { maxMessageMs = ms; }

  /// The message being gathered, and its opcode (0 until the first arrives).
  Util::ResizeablePointer data;
  uint8_t frameType = Continuation;

private:
  using Mask = std::array<char, 4>;
  struct FrameHead;
  enum class Progress { Starved, Fragment, Handled, Message };

  std::optional<FrameHead> peekHead();
  Progress advance(bool mayRead);
  /// Closes the connection of a server when what it holds unfinished is more than the share allows.
  Progress weigh(Progress progress);
  Progress takeFrame();
  bool takePayload(const FrameHead &head, Util::ResizeablePointer &target);
  /// Why a frame with this head breaks the protocol; null when it does not.
  const char *faultOf(const FrameHead &head) const;
  void handleControl(const FrameHead &head);
  void answerClose(std::string_view payload);
  /// Tells the peer with a Close frame of `code`, and ends the connection.
  void fail(uint16_t code, const std::string &why);
  void hangUp();
  std::string beginFrame(unsigned int len, unsigned int opcode);
  void sendPayload(std::string_view head, std::string_view payload);

  Socket::Connection &conn;
  bool isClient = false;
  bool messageOpen = false;
  Mask sendMask{};
  size_t dataSent = 0;
  HeldBytes held;
  int64_t maxMessageMs = kMaxMessageMs;
  /// On the boot clock, when the first byte of what is still unfinished came; 0 while nothing is.
  int64_t unfinishedSince = 0;
};

/// The "Sec-WebSocket-Accept" value for a "Sec-WebSocket-Key".
std::string calculateKeyAccept(const std::string &key);

} // namespace HTTP
