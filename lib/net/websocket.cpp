#include "net/websocket.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/threads.h"
#include "base/timing.h"
#include "base/utf8.h"
#include "base/util.h"
#include "net/socket.h"

namespace HTTP {
namespace {

constexpr uint8_t kFinalBit = 0x80;
/// Only an extension gives them a meaning, and none is agreed on.
constexpr uint8_t kReservedBits = 0x70;
constexpr uint8_t kOpcodeBits = 0x0F;
constexpr uint8_t kMaskedBit = 0x80;
constexpr uint8_t kLengthBits = 0x7F;
constexpr uint8_t kTwoByteLength = 126;
constexpr uint8_t kEightByteLength = 127;
constexpr size_t kMaxHeadSize = 14;
/// RFC 6455 keeps control frames this short, and whole: a ping is answered with its payload.
constexpr uint64_t kMaxControlPayload = 125;
constexpr int64_t kIdleIntervalMs = 500;
constexpr int64_t kFlushIntervalMs = 10;

/// The status codes of a Close frame that say why (RFC 6455).
constexpr uint16_t kProtocolError = 1002;
constexpr uint16_t kNotUtf8 = 1007;
constexpr uint16_t kTooBig = 1009;

/// A code that a peer may send in its Close: those that RFC 6455 and its registry give a meaning to, and those of
/// applications. 1005, 1006 and 1015 stand for a Close without a code and may never be sent.
bool isSendableCode(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

/// `offset` is where `bytes` begin in their frame's payload.
void applyMask(std::span<char> bytes, std::span<const char, 4> mask, size_t offset) {
  for (char &byte : bytes) byte ^= mask[offset++ % mask.size()];
}

} // namespace

struct Websocket::FrameHead {
  bool last;
  uint8_t reserved;
  uint8_t opcode;
  bool masked;
  uint64_t payloadSize;
  Mask mask;
  size_t size;

  bool isControl() const { return opcode >= Close && opcode <= Pong; }
  bool isData() const { return opcode <= Binary; }
};

Websocket::Websocket(Socket::Connection &conn, bool isClient) : conn(conn), isClient(isClient) {}

Websocket::operator bool() const { return conn.connected(); }

std::optional<Websocket::FrameHead> Websocket::peekHead() {
  const Socket::Buffer &buffer = conn.Received();
  const std::string bytes = buffer.copy(buffer.bytes(kMaxHeadSize));
  Util::ByteReader reader(bytes);
  const uint8_t first = reader.u8(), second = reader.u8(), lengthCode = second & kLengthBits;

  FrameHead head{.last = (first & kFinalBit) != 0,
                 .reserved = static_cast<uint8_t>(first & kReservedBits),
                 .opcode = static_cast<uint8_t>(first & kOpcodeBits),
                 .masked = (second & kMaskedBit) != 0};
  head.payloadSize = lengthCode == kEightByteLength ? reader.u64()
                     : lengthCode == kTwoByteLength ? reader.u16()
                                                    : lengthCode;
  if (head.masked)
    for (char &byte : head.mask) byte = static_cast<char>(reader.u8());
  head.size = reader.position();
  return reader.ok() ? std::optional(head) : std::nullopt;
}

bool Websocket::takePayload(const FrameHead &head, Util::ResizeablePointer &target) {
  const size_t start = target.size(), end = start + head.payloadSize;
  // The buffer grows to exactly what is asked for, which would be a copy for each fragment.
  if (end > target.rsize() && !target.allocate(end + start)) {
    hangUp();
    return false;
  }
  conn.Received().skip(head.size);
  conn.Received().remove(target, head.payloadSize);
  applyMask({target.data() + start, head.payloadSize}, head.mask, 0);
  return true;
}

void Websocket::handleControl(const FrameHead &head) {
  Util::ResizeablePointer payload;
  if (!takePayload(head, payload)) return;
  VESK_LOG(High, "Websocket %s received", head.opcode == Close ? "close" : head.opcode == Ping ? "ping" : "pong");
  if (head.opcode == Close) answerClose(payload.view());
  if (head.opcode == Ping) sendFrame(payload.data(), payload.size(), Pong);
}

void Websocket::answerClose(std::string_view payload) {
  Util::ByteReader reader(payload);
  const uint16_t code = reader.u16();
  if (!payload.empty() && (!reader.ok() || !isSendableCode(code)))
    return fail(kProtocolError, "Websocket close carries no valid status code");
  if (!Util::isUtf8(payload.substr(reader.position())))
    return fail(kNotUtf8, "Websocket close gives a reason that is not UTF-8");
  // The peer learns that its Close was heard, with the code that it gave.
  sendFrame(payload.data(), payload.empty() ? 0 : 2, Close);
  hangUp();
}

void Websocket::fail(uint16_t code, const std::string &why) {
  VESK_LOG(Warn, "%s - closing", why.c_str());
  std::string payload;
  Util::appendBigEndian(payload, code, 2);
  sendFrame(payload.data(), payload.size(), Close);
  hangUp();
}

const char *Websocket::faultOf(const FrameHead &head) const {
  if (head.reserved) return "Websocket frame sets a reserved bit";
  if (!head.isData() && !head.isControl()) return "Websocket frame has a reserved opcode";
  // A client masks every frame it sends, and a server none (RFC 6455).
  if (head.masked == isClient)
    return isClient ? "Websocket frame from the server is masked" : "Websocket frame from the client is not masked";
  if (head.isControl() && (!head.last || head.payloadSize > kMaxControlPayload))
    // Or a peer that reads nothing could have each ping of megabytes answered, and held, in full.
    return "Websocket control frame is fragmented or longer than 125 bytes";
  if (head.opcode == Continuation && !messageOpen) return "Websocket continuation frame has no message to continue";
  if (head.opcode != Continuation && head.isData() && messageOpen)
    return "Websocket message begins before the one in fragments has ended";
  return nullptr;
}

void Websocket::hangUp() {
  conn.Received().clear();
  held.hold(0);
  conn.close();
}

Websocket::Progress Websocket::takeFrame() {
  const auto head = peekHead();
  if (!head) return Progress::Starved;
  // A peer that breaks the protocol is answered at its frame's head, before the payload it announces has come.
  if (const char *fault = faultOf(*head)) {
    fail(kProtocolError, fault);
    return Progress::Handled;
  }
  const bool continues = head->opcode == Continuation;
  if (head->payloadSize > kMaxMessageSize - (continues ? data.size() : 0)) {
    fail(kTooBig, Util::formatString("Websocket message is larger than %" PRIu64 " bytes", kMaxMessageSize));
    return Progress::Handled;
  }
  if (!conn.Received().available(head->size + head->payloadSize)) return Progress::Starved;

  if (head->isControl()) {
    handleControl(*head);
    return Progress::Handled;
  }
  if (!continues) {
    frameType = head->opcode;
    data.truncate(0);
  }
  if (!takePayload(*head, data)) return Progress::Handled;
  messageOpen = !head->last;
  if (messageOpen) return Progress::Fragment;
  // Whole: a character may be cut between two fragments.
  if (frameType == Text && !Util::isUtf8(data.view())) {
    fail(kNotUtf8, "Websocket text message is not UTF-8");
    return Progress::Handled;
  }
  return Progress::Message;
}

Websocket::Progress Websocket::advance(bool mayRead) {
  // Frames are not lines: cut at every line feed, a payload could cost a part for each byte.
  conn.Received().splitter.clear();
  // The last message has been read, and a large one must not stay with a connection that then idles.
  if (!messageOpen && data.rsize() > HeldBytes::kFree) {
    Util::ResizeablePointer none;
    data.swap(none);
  }
  for (;;) {
    const Progress progress = takeFrame();
    if (progress == Progress::Fragment) continue;
    if (progress != Progress::Starved || !std::exchange(mayRead, false) || !conn.spool()) return weigh(progress);
  }
}

Websocket::Progress Websocket::weigh(Progress progress) {
  // A server takes from strangers, who can begin a message and never end it.
  if (isClient) return progress;
  if (!conn) {
    held.hold(0);
    return progress;
  }
  // Beyond the share, how far beyond does not matter.
  const size_t unfinished =
      conn.Received().bytes(HeldBytes::kFree + HeldBytes::kShared + 1) + (messageOpen ? data.size() : 0);
  if (!held.hold(unfinished)) {
    VESK_LOG(Warn, "Unfinished websocket messages hold too much together - closing");
    hangUp();
    return Progress::Handled;
  }
  const int64_t now = Util::bootMS();
  if (!unfinished || !unfinishedSince) unfinishedSince = unfinished ? now : 0;
  if (!unfinishedSince || now - unfinishedSince <= maxMessageMs) return progress;
  VESK_LOG(Warn, "A websocket message has not ended after %" PRId64 " ms - closing", maxMessageMs);
  hangUp();
  return Progress::Handled;
}

bool Websocket::readFrame(bool mayRead) { return advance(mayRead) == Progress::Message; }

bool Websocket::readLoop() {
  while (conn && !Util::stopRequested()) {
    const Progress progress = advance(true);
    if (progress == Progress::Message) return true;
    if (progress != Progress::Starved || !conn) continue;
    // The peer may be waiting for what is still queued.
    conn.send(nullptr, 0);
    conn.waitReadable(conn.sendingBlocked(1) ? kFlushIntervalMs : kIdleIntervalMs);
  }
  return false;
}

std::string Websocket::beginFrame(unsigned int len, unsigned int opcode) {
  const uint8_t lengthCode = len > UINT16_MAX ? kEightByteLength : len >= kTwoByteLength ? kTwoByteLength : len;
  std::string head = {static_cast<char>(kFinalBit + opcode),
                      static_cast<char>(lengthCode | (isClient ? kMaskedBit : 0))};
  if (lengthCode >= kTwoByteLength) Util::appendBigEndian(head, len, lengthCode == kTwoByteLength ? 2 : 8);
  if (isClient) {
    Util::getRandomBytes(sendMask.data(), sendMask.size());
    head.append(sendMask.data(), sendMask.size());
  }
  dataSent = 0;
  return head;
}

void Websocket::sendPayload(std::string_view head, std::string_view payload) {
  std::string masked(isClient ? payload : "");
  applyMask(masked, sendMask, dataSent);
  conn.sendTogether({head, isClient ? masked : payload});
  dataSent += payload.size();
}

void Websocket::sendFrame(const char *payload, unsigned int len, unsigned int opcode) {
  sendPayload(beginFrame(len, opcode), {payload, len});
}

void Websocket::sendFrame(const std::string &text) { sendFrame(text.data(), text.size(), Text); }
void Websocket::sendFrameHead(unsigned int len, unsigned int opcode) { conn.SendNow(beginFrame(len, opcode)); }
void Websocket::sendFrameData(const char *payload, unsigned int len) { sendPayload({}, {payload, len}); }

} // namespace HTTP
