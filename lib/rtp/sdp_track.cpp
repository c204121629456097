/*
 * Settles how one track's RTP and RTCP travel, over a pair of UDP sockets or an interleaved
 * channel. A client proposes ports with generateTransport and passes the server's answer to
 * parseTransport; a server passes the proposal to the same method and finds its answer in
 * `transport`. Pushing and receiving by a description have their own entries, prepareSockets and
 * bindUDPPort. In these methods a local port of 0 means that nothing is bound. Destinations are
 * set before sockets are bound, except in bindUDPPort, which binds to a given address.
 */
#include "rtp/sdp_track.h"

#include "base/log.h"
#include "base/strings.h"
#include "rtp/random_id.h"
#include "rtp/sdp_text.h"
#include "stream/kxsc_meta.h"

void RTP::Packet::sendRTCP_RR(SDP::Track &track, const SendCallback &send) {
  // Takes nothing from the packet itself: the report comes from the track's own source and is
  // about the peer's.
  track.reorderBuffer.sendReport({track.localSsrc, track.peerSsrc}, send);
}

namespace SDP {
namespace {

// In bytes: 4 << 20 is 4194304.
constexpr int kSendBufferSize = 4 << 20;
constexpr int kBindAttempts = 10;

struct PortPair {
  uint32_t rtp = 0;
  uint32_t rtcp = 0;
};

/// Ports that are absent or out of range are 0.
PortPair readPorts(std::string_view header, std::string_view name) {
  // The last occurrence of the name counts. "client_port=5000-5001" gives 5000 and 5001.
  const size_t position = header.rfind(name);
  if (position == std::string_view::npos) return {};
  const auto port = [](std::string_view text) {
    const uint64_t number = Util::leadingInteger(text);
    return static_cast<uint32_t>(number <= UINT16_MAX ? number : 0);
  };
  const std::string_view value = header.substr(position + name.size());
  return {port(value), port(textAfter(value, "-"))};
}

void enlargeSendBuffer(const Socket::UDPConnection &socket) {
  setsockopt(socket.getSock(), SOL_SOCKET, SO_SNDBUF, &kSendBufferSize, sizeof kSendBufferSize);
}

/// The bound port, or 0.
uint32_t bindSocket(Socket::UDPConnection &socket, uint64_t port, const std::string &address = "") {
  // The port is 64 bits wide so that the check comes before the cast to int. The port after 65535
  // is then 65536 and yields 0, not a wrapped number.
  const uint32_t bound = port <= UINT16_MAX ? socket.bind(static_cast<int>(port), address) : 0;
  if (bound) enlargeSendBuffer(socket);
  return bound;
}

} // namespace

Track::Track() : localSsrc(RTP::randomId()) {}

std::string Track::getParamString(std::string_view name) const {
  // Blanks separate as well as ";", so in "96 mode=AAC-hbr; sizelength=13" the payload type is a
  // piece of its own and matches no parameter. The first match wins. The value runs from the first
  // "=", which keeps Base64 padding.
  for (const std::string &piece : sdp_split(formatParams, " ;", false)) {
    if (Util::equalsIgnoreCase(textBefore(piece, "="), name)) return std::string(textAfter(piece, "="));
  }
  return {};
}

int64_t Track::getParamInt(std::string_view name) const { return Util::leadingInteger(getParamString(name)); }

bool Track::setPackCodec(const KXSC::Meta *meta, size_t track) {
  const auto format = RTP::sendFormat(*meta, track);
  if (!format) {
    VESK_LOG(Error, "Unsupported codec %s for RTSP on track %zu", meta->getCodec(track).c_str(), track);
    return false;
  }
  // Uses the same SSRC that bindServerPorts names in its answer. If the codec is unsupported, the
  // previous packet state stays.
  rtpPacket = RTP::Packet(format->payloadType, 1, 0, localSsrc);
  return true;
}

void Track::sendTo(const std::string &host, uint32_t rtpPort, uint32_t rtcpPort) {
  rtpSocket.SetDestination(host, rtpPort);
  rtcpSocket.SetDestination(host, rtcpPort);
  // A destination of another family replaces the socket.
  enlargeSendBuffer(rtpSocket);
  enlargeSendBuffer(rtcpSocket);
}

// A socket binds in the family of its destination, whose port is not known yet.
void Track::takeFamilyOf(const std::string &host) {
  // Stands in until the server's answer gives the real ports and parseTransport sets them.
  constexpr uint32_t kDiscardPort = 9;
  sendTo(host, kDiscardPort, kDiscardPort);
}

std::string Track::generateTransport(uint32_t trackNumber, const std::string &destination, bool interleaved) {
  if (interleaved)
    return Util::formatString("RTP/AVP/TCP;unicast;interleaved=%u-%u", 2 * trackNumber, 2 * trackNumber + 1);
  takeFamilyOf(destination);
  // A pair left from an earlier call would otherwise satisfy hasPortPair, and nothing would be
  // bound.
  localRtpPort = localRtcpPort = 0;
  for (int attempt = 0; attempt < kBindAttempts && !hasPortPair(); ++attempt) {
    // The system picks the RTP port and RTCP needs the one after it. If 5000 is given and 5001 is
    // taken, both are bound anew in the next attempt.
    localRtpPort = bindSocket(rtpSocket, 0);
    localRtcpPort = localRtpPort ? bindSocket(rtcpSocket, localRtpPort + 1) : 0;
  }
  return Util::formatString("RTP/AVP/UDP;unicast;client_port=%u-%u", localRtpPort, localRtcpPort);
}

// Given 5000, it binds RTCP to 5001 and sends to 5000 and 5001. Given 0, the system picks the RTCP
// port, say 41001, and RTP gets the number below, 41000. The RTP socket is not bound here; its
// number is just recorded and used as destination.
bool Track::prepareSockets(const std::string &destination, uint32_t port) {
  VESK_LOG(High, "Preparing sockets for pushing towards '%s' port '%u'", destination.c_str(), port);
  // Drops the family of an earlier destination, so that the new one decides it.
  rtpSocket.setSocketFamily(AF_UNSPEC);
  rtcpSocket.setSocketFamily(AF_UNSPEC);
  takeFamilyOf(destination);
  localRtcpPort = port ? bindSocket(rtcpSocket, uint64_t{port} + 1) : 0;
  for (int attempt = 0; attempt < kBindAttempts && !port && !localRtcpPort; ++attempt)
    localRtcpPort = bindSocket(rtcpSocket, 0);
  localRtpPort = port || !localRtcpPort ? port : localRtcpPort - 1;
  sendTo(destination, localRtpPort, localRtcpPort);
  return hasPortPair();
}

bool Track::parseTransport(const std::string &header, const std::string &host, const std::string &source,
                           const KXSC::Meta *meta, size_t track) {
  // Comes first, so a codec that cannot be sent leaves sockets, ports and `transport` untouched.
  if (!setPackCodec(meta, track)) return false;
  if (header.find("TCP") != std::string::npos) {
    interleavedChannel = Util::leadingInteger(textAfter(header, "interleaved="));
    // The header serves as its own answer, since the proposed channels are accepted as they are.
    transport = header;
    return true;
  }
  const PortPair server = readPorts(header, "server_port="), client = readPorts(header, "client_port=");
  VESK_LOG(Info, "UDP ports: server %u/%u, client %u/%u", server.rtp, server.rtcp, client.rtp, client.rtcp);
  if (!client.rtp) {
    VESK_LOG(Fail, "No client port in transport: %s", header.c_str());
    return false;
  }
  // A track that was interleaved before must not be found by its old channel any more.
  interleavedChannel = kNotInterleaved;
  peerRtpPort = client.rtp;
  peerRtcpPort = client.rtcp;

  // A proposal names no server ports, so having both marks the header as a server's answer. Media
  // then goes to the server's ports, otherwise to the client's.
  const bool isReply = server.rtp && server.rtcp;
  const PortPair &remote = isReply ? server : client;
  sendTo(host, remote.rtp, remote.rtcp);
  if (!(isReply ? bindClientPorts() : bindServerPorts(source))) return false;
  if (isReply) transport = header;
  VESK_LOG(Info, "Transport string: %s", transport.c_str());
  return true;
}

// The answer may name other client ports than generateTransport bound. A socket is bound again
// only if its number differs; if RTP cannot get its port, RTCP is not tried.
bool Track::bindClientPorts() {
  const auto moveTo = [](Socket::UDPConnection &socket, uint32_t &local, uint32_t wanted) {
    if (local != wanted) local = bindSocket(socket, wanted);
    if (local != wanted) VESK_LOG(Fail, "Server requested port %u, which we couldn't bind", wanted);
    return local == wanted;
  };
  return moveTo(rtpSocket, localRtpPort, peerRtpPort) && moveTo(rtcpSocket, localRtcpPort, peerRtcpPort);
}

// The two ports are picked separately and need not be consecutive, which is why the answer names
// both. On failure `transport` keeps its old value.
bool Track::bindServerPorts(const std::string &source) {
  localRtpPort = bindSocket(rtpSocket, 0);
  localRtcpPort = bindSocket(rtcpSocket, 0);
  if (!localRtpPort || !localRtcpPort) return false;
  const std::string origin = source.empty() ? "" : "source=" + source + ";";
  transport = Util::formatString("RTP/AVP/UDP;unicast;client_port=%u-%u;%sserver_port=%u-%u;ssrc=%x", peerRtpPort,
                                 peerRtcpPort, origin.c_str(), localRtpPort, localRtcpPort, localSsrc);
  return true;
}

bool Track::bindUDPPort(const std::string &port, const std::string &address) {
  if (port.empty() || address.empty()) {
    VESK_LOG(Warn, "Can not setup transport to address %s:%s", address.c_str(), port.c_str());
    return false;
  }
  if (port.find('/') != std::string::npos) VESK_LOG(Warn, "Does not support more than one RTP/RTCP port pair");
  // Takes the number before any "/": "5000/2" binds 5000 and 5001, after the warning above.
  const uint64_t first = Util::leadingInteger(port);
  if (!first) return true;
  const auto listen = [&](Socket::UDPConnection &socket, uint32_t &local, uint64_t wanted, const char *protocol) {
    local = bindSocket(socket, wanted, address);
    if (!local)
      VESK_LOG(Fail, "Server sending %s to %s:%" PRIu64 ", which we couldn't bind", protocol, address.c_str(), wanted);
    return local != 0;
  };
  // RTCP is tried once RTP is bound. With port 65535 there is no next one, so the result is false
  // although RTP stays bound.
  return listen(rtpSocket, localRtpPort, first, "RTP") && listen(rtcpSocket, localRtcpPort, first + 1, "RTCP");
}

std::string Track::rtpInfo(const KXSC::Meta &meta, size_t track, const std::string &url, uint64_t timeMs) const {
  // The time is multiplied before it is divided, which keeps fractions of a second: 1500 ms at
  // 90000 Hz gives 135000. The "/track" suffix is the form that State::requestedTrack reads back.
  return Util::formatString("url=%s/track%zu;seq=%u;rtptime=%" PRIu64, url.c_str(), track, rtpPacket.getSequence(),
                            timeMs * RTP::clockRate(meta, track) / 1000);
}

} // namespace SDP
