/*
 * Checks how tracks agree on a transport, both in the header text and over real UDP sockets.
 * `apply` parses a header against the one PCM track described in `meta`, after which the tests
 * read the ports, channel or reply that the track has taken. A proposal goes to the server and its
 * reply back to the client before media flows.
 */
#include "fixtures.h"

#include "base/strings.h"
#include "rtp/sdp_track.h"
#include "support/network.h"

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

/// A base, so that the fixture's sockets are made in that network.
struct InPrivateNetwork : testing::Test {
  InPrivateNetwork() { enterPrivateNetwork(); }
};

class SdpTrack : public InPrivateNetwork {
protected:
  bool apply(SDP::Track &to, const std::string &header, const std::string &host = "127.0.0.1") {
    return to.parseTransport(header, host, "", &meta, index);
  }

  KXSC::Meta meta;
  // Must come after `meta`: members are initialised in order, and this adds the track to it.
  const size_t index = addTrack(meta, {.type = "audio", .codec = "PCM", .rate = 44100, .size = 16, .channels = 2});
  SDP::Track track;
};

TEST_F(SdpTrack, ClientAndServerAgreeOnPorts) {
  for (const char *host : {"127.0.0.1", "::1"}) {
    SDP::Track client, server;
    server.localSsrc = 255;
    const std::string proposal = client.generateTransport(0, host, false);
    const uint32_t port = client.localRtpPort;
    EXPECT_EQ(proposal, Util::formatString("RTP/AVP/UDP;unicast;client_port=%u-%u", port, port + 1));
    ASSERT_TRUE(server.parseTransport(proposal, host, "10.0.0.1", &meta, index));
    EXPECT_EQ(server.transport, proposal + Util::formatString(";source=10.0.0.1;server_port=%u-%u;ssrc=ff",
                                                              server.localRtpPort, server.localRtcpPort));
    // The client learns the server's ports from this reply, so it has to parse it before it sends
    // its report.
    ASSERT_TRUE(apply(client, server.transport, host));
    server.rtpSocket.SendNow("media");
    client.rtcpSocket.SendNow("report");
    EXPECT_THAT(drain(client.rtpSocket), ElementsAre("media"));
    EXPECT_THAT(drain(server.rtcpSocket), ElementsAre("report"));
  }
}

TEST_F(SdpTrack, InterleavedTransportBindsNothing) {
  // Number 2 gives channels 2 * 2 and 2 * 2 + 1, hence 4-5.
  const std::string proposal = track.generateTransport(2, "", true);
  EXPECT_EQ(proposal, "RTP/AVP/TCP;unicast;interleaved=4-5");
  ASSERT_TRUE(apply(track, proposal));
  EXPECT_EQ(std::tuple(track.interleavedChannel, track.transport, track.localRtpPort), std::tuple(4u, proposal, 0u));
  // 1001 ms at 44100 Hz are 44144.1 ticks, cut to 44144.
  EXPECT_EQ(track.rtpInfo(meta, index, "x", 1001), "url=x/track0;seq=0;rtptime=44144");
}

TEST_F(SdpTrack, SetupFailsWithoutUsablePorts) {
  for (const char *header : {"", "RTP/AVP;unicast", "RTP/AVP;client_port=70000-70001", "RTP/AVP;server_port=6970-6971"})
    EXPECT_FALSE(apply(track, header)) << header;

  Socket::UDPConnection squatter;
  // Takes the upper half of the pair 5000-5001, which RTCP needs. It has to stay bound until the
  // end of the test.
  ASSERT_EQ(squatter.bind(5001), 5001);
  EXPECT_THAT(logOf([&] { EXPECT_FALSE(apply(track, "RTP/AVP;client_port=5000-5001;server_port=6970-6971")); }),
              HasSubstr("Server requested port 5001, which we couldn't bind"));
  EXPECT_THAT(logOf([&] { EXPECT_FALSE(track.bindUDPPort("5000", "127.0.0.1")); }),
              HasSubstr("Server sending RTCP to 127.0.0.1:5001, which we couldn't bind"));
  // RTCP takes the port above RTP's, and 65535 has none.
  EXPECT_FALSE(track.bindUDPPort("65535", "127.0.0.1"));

  SDP::Track server;
  // Leaves the kernel one port to hand out by itself, 5001, which `squatter` still holds.
  writeFile("/proc/sys/net/ipv4/ip_local_port_range", "5001 5001");
  EXPECT_FALSE(apply(server, "RTP/AVP;client_port=6000-6001"));
}

TEST_F(SdpTrack, PushesToAMulticastGroupThatAnotherHasJoined) {
  SDP::Track receiver;
  ASSERT_TRUE(track.prepareSockets("239.1.2.3", 5004));
  track.rtcpSocket.close();
  ASSERT_TRUE(receiver.bindUDPPort("5004/2", "239.1.2.3"));
  EXPECT_EQ(receiver.localRtcpPort, 5005u);
  track.rtpSocket.SendNow("media");
  EXPECT_TRUE(waitUntil([&] { return drain(receiver.rtpSocket) == Strings{"media"}; }));
  EXPECT_TRUE(track.prepareSockets("127.0.0.1", 0));
}

TEST_F(SdpTrack, ParametersMatchByWholeNameInAnyCase) {
  // A search for the bare text would find `sizelength` at the end of the first name and give 4
  // instead of 13.
  track.formatParams = "96 auxiliarydatasizelength=4;SizeLength=13; mode=AAC-hbr flag";
  EXPECT_EQ(track.getParamInt("sizelength"), 13);
  EXPECT_EQ(track.getParamString("mode"), "AAC-hbr");
  // Joined, so that both must be empty: a name without a value, and the tail of longer names.
  EXPECT_EQ(track.getParamString("flag") + track.getParamString("length"), "");
}

} // namespace
