// The transport of one track of an RTSP session, for client and server alike: its sockets or its interleaved channel,
// the Transport header that settles them, and the RTP state of either direction.
#pragma once

#include "codec/h265.h"
#include "net/udp.h"
#include "rtp/payload_types.h"
#include "rtp/sorter.h"

namespace SDP {

class Track {
public:
  static constexpr uint32_t kNotInterleaved = UINT32_MAX;

  Track();

  /// A value from `formatParams`, by its whole name in any case; empty or 0 when absent.
  std::string getParamString(std::string_view name) const;
  int64_t getParamInt(std::string_view name) const;

  /// Starts `rtpPacket` afresh for the track's codec; false when that cannot be sent.
  bool setPackCodec(const KXSC::Meta *meta, size_t track);
  /// A client's proposal. For UDP it binds two consecutive ports.
  std::string generateTransport(uint32_t trackNumber, const std::string &destination, bool interleaved);
  /// Applies a client's proposal and leaves the answer in `transport`, or applies a server's answer. Media goes to
  /// `host`; `source`, if any, is named in the answer.
  bool parseTransport(const std::string &header, const std::string &host, const std::string &source,
                      const KXSC::Meta *meta, size_t track);
  /// For pushing to `port` and the one after it, or with 0 to a pair that the system picks.
  bool prepareSockets(const std::string &destination, uint32_t port);
  /// For receiving where a description says. A multicast group is joined; port 0 binds nothing.
  bool bindUDPPort(const std::string &port, const std::string &address);
  /// This track's entry in the RTP-Info header.
  std::string rtpInfo(const KXSC::Meta &meta, size_t track, const std::string &url, uint64_t timeMs) const;

  Socket::UDPConnection rtpSocket;
  Socket::UDPConnection rtcpSocket;
  RTP::Packet rtpPacket;
  RTP::Sorter reorderBuffer;
  /// That of RTP; RTCP has the next.
  uint32_t interleavedChannel = kNotInterleaved;
  std::string transport;
  std::string controlPath;
  /// What follows "a=fmtp:".
  std::string formatParams;
  std::string h264Sps;
  std::string h264Pps;
  uint32_t localSsrc;
  /// The source that receiver reports are about; the track's user sets it.
  uint32_t peerSsrc = 0;
  uint32_t localRtpPort = 0;
  uint32_t localRtcpPort = 0;
  /// The client's ports in the last Transport header.
  uint32_t peerRtpPort = 0;
  uint32_t peerRtcpPort = 0;
  h265::initData hevcParameterSets;
  double videoFps = 0;

private:
  void sendTo(const std::string &host, uint32_t rtpPort, uint32_t rtcpPort);
  void takeFamilyOf(const std::string &host);
  bool hasPortPair() const { return localRtpPort && localRtcpPort == localRtpPort + 1; }
  bool bindClientPorts();
  bool bindServerPorts(const std::string &source);
};

} // namespace SDP
