#include "datagrams.h"

#include "base/environment.h"
#include "base/strings.h"
#include "net/certificate.h"

#include <gmock/gmock.h>

namespace {

using namespace Testing;

constexpr char kServerHello = 2, kHelloVerifyRequest = 3;
constexpr size_t kHandshakeTypeAt = 13;

class Dtls : public testing::Test {
protected:
  Dtls() {
    ours.loadCert(ourFiles.certificate);
    ours.loadKey(ourFiles.key);
    theirs.loadCert(theirFiles.certificate);
    theirs.loadKey(theirFiles.key);
  }

  void start(bool client) { udp.initDTLS(&ours.cert, &ours.key, client, "sha-256 " + theirs.getFingerprintSha256()); }

  Arguments openssl(Arguments arguments, const Testing::Certificate &identity) {
    arguments.insert(arguments.begin(), "openssl");
    arguments.insert(arguments.end(), {"-dtls1_2", "-cert", identity.certificate, "-key", identity.key, "-keymatexport",
                                       "EXTRACTOR-dtls_srtp", "-keymatexportlen", "60"});
    return arguments;
  }

  Process connectOpenssl(const Testing::Certificate &identity, const char *profile = "SRTP_AES128_CM_SHA1_32") {
    return Process(openssl({"s_client", "-connect", udp.address.toString(), "-use_srtp", profile}, identity));
  }

  /// Does what an event loop would, until `done`.
  bool serve(const std::function<bool()> &done) {
    return waitUntil([&] {
      while (udp.Receive())
        if (udp.wasEncrypted) decrypted += udp.data.view();
      if (udp.timerFinDeadline && udp.timerFinDeadline <= Util::bootMS()) udp.handshake();
      flushPaced(udp);
      return done();
    });
  }

  bool serveUntilPrinted(Process &peer, const std::string &text) {
    return serve([&] { return Util::lowerCased(peer.output()).find(text) != std::string::npos; });
  }

  void expectSessionWith(Process &peer) {
    ASSERT_TRUE(serve([&] { return udp.handshakeComplete(); })) << peer.errors();
    udp.sendPaced("from us\n", 8, true);
    peer.write("from them\n");
    EXPECT_TRUE(serveUntilPrinted(peer, "from us"));
    EXPECT_TRUE(serve([&] { return decrypted == "from them\n"; }));
  }

  void expectKeysOf(Process &peer) {
    EXPECT_EQ(udp.clientKey.size() + udp.serverSalt.size(), 30u);
    const std::string keys = toHex(udp.clientKey + udp.serverKey + udp.clientSalt + udp.serverSalt);
    EXPECT_THAT(Util::lowerCased(peer.output()), testing::HasSubstr("keying material: " + keys + "\n"));
  }

  const TempDir folder;
  const Testing::Certificate ourFiles = makeCertificate(folder, "ours"), theirFiles = makeCertificate(folder, "theirs");
  ::Certificate ours, theirs;
  LoopbackUdp udp;
  std::string decrypted;
};

TEST_F(Dtls, ServerAgreesOnKeysWithOpensslAndLogsItsSecret) {
  Util::setEnv("SSLKEYLOGFILE", folder / "keys");
  start(false);
  Process peer = connectOpenssl(theirFiles);
  expectSessionWith(peer);
  EXPECT_EQ(udp.srtpProfile, "SRTP_AES128_CM_SHA1_32");
  expectKeysOf(peer);
  const std::string secret = split(split(readFile(folder / "keys"), '\r').at(0), ' ').at(2);
  EXPECT_THAT(Util::lowerCased(peer.output()), testing::HasSubstr("master-key: " + secret));
  Util::unsetEnv("SSLKEYLOGFILE");
}

TEST_F(Dtls, ClientRetransmitsALostHelloAndAgreesOnKeysWithOpenssl) {
  const auto server = addressOf("127.0.0.1", freePort());
  Process peer(openssl(
      {"s_server", "-accept", server.toString(), "-verify", "1", "-use_srtp", "SRTP_AES128_CM_SHA1_80"}, theirFiles));
  ASSERT_TRUE(peer.waitForText("ACCEPT"));
  LoopbackUdp nobody;
  udp.setDestination(nobody.address);
  start(true);
  udp.setDestination(server);
  expectSessionWith(peer);
  EXPECT_EQ(udp.srtpProfile, "SRTP_AES128_CM_SHA1_80");
  expectKeysOf(peer);
}

TEST_F(Dtls, ASessionWithoutSrtpCarriesDataButGivesNoKeys) {
  start(false);
  Process peer(openssl({"s_client", "-connect", udp.address.toString()}, theirFiles));
  expectSessionWith(peer);
  EXPECT_EQ(udp.srtpProfile + udp.clientKey, "");
}

TEST_F(Dtls, NeitherAnImpostorNorGarbageGetsKeysOrLocksThePeerOut) {
  start(false);
  for (const bool anonymous : {false, true}) {
    Process impostor = anonymous ? Process({"openssl", "s_client", "-dtls1_2", "-connect", udp.address.toString(),
                                            "-use_srtp", "SRTP_AES128_CM_SHA1_80"})
                                 : connectOpenssl(ourFiles);
    ASSERT_TRUE(serveUntilPrinted(impostor, "srtp extension negotiated"));
    EXPECT_FALSE(udp.handshakeComplete());
    EXPECT_EQ(udp.srtpProfile + udp.clientKey, "");
  }
  LoopbackUdp stranger;
  stranger.setDestination(udp.address);
  for (unsigned seed = 0; seed < 50; ++seed) stranger.SendNow("\x16" + randomBytes(seed * 3, seed));

  Process peer = connectOpenssl(theirFiles);
  expectSessionWith(peer);
  expectKeysOf(peer);
}

TEST_F(Dtls, NeedsDtls12OrLater) {
  start(false);
  Process peer({"openssl", "s_client", "-dtls1", "-cipher", "DEFAULT@SECLEVEL=0", "-connect", udp.address.toString(),
                "-cert", theirFiles.certificate, "-key", theirFiles.key});
  EXPECT_TRUE(serve([&] { return !peer.running(); }));
  EXPECT_FALSE(udp.handshakeComplete());
  EXPECT_THAT(peer.errors(), testing::HasSubstr("alert"));
}

TEST_F(Dtls, ACookieIsGoodOnlyFromTheAddressItWasSentTo) {
  start(false);
  LoopbackUdp client, tap, honest, forger;
  client.setDestination(tap.address);
  client.initDTLS(&theirs.cert, &theirs.key, true, "");
  const auto answerTo = [&](LoopbackUdp &sender, const std::string &hello) {
    sender.setDestination(udp.address);
    sender.SendNow(hello);
    return std::string(serve([&] { return sender.Receive(); }) ? sender.data.view() : "");
  };

  tap.SendNow(answerTo(honest, nextDatagram(tap)));
  ASSERT_TRUE(waitUntil([&] { return client.Receive(), flushPaced(client), tap.Receive(); }));
  const std::string helloWithCookie(tap.data.view());
  EXPECT_EQ(answerTo(forger, helloWithCookie).at(kHandshakeTypeAt), kHelloVerifyRequest);
  EXPECT_EQ(answerTo(honest, helloWithCookie).at(kHandshakeTypeAt), kServerHello);
}

TEST_F(Dtls, EveryRecordOfADatagramIsDelivered) {
  start(false);
  LoopbackUdp client, tap;
  client.setDestination(udp.address);
  client.initDTLS(&theirs.cert, &theirs.key, true, "SHA-1 " + ::Certificate::fingerprint(ours.cert, "sha-1"));
  ASSERT_TRUE(serve([&] { return client.Receive(), flushPaced(client), client.handshakeComplete(); }));
  EXPECT_EQ(client.clientKey, udp.clientKey);

  client.setDestination(tap.address);
  std::string records;
  for (const char *text : {"one", "two"}) {
    client.sendPaced(text, 3, true);
    flushPaced(client);
    records += nextDatagram(tap);
  }
  client.setDestination(udp.address);
  client.SendNow(records);
  EXPECT_TRUE(serve([&] { return decrypted == "onetwo"; }));
}

TEST_F(Dtls, OtherTrafficPassesAndNothingLeavesInTheClearDuringTheHandshake) {
  start(false);
  udp.sendPaced("secret", 6, true);
  flushPaced(udp);
  EXPECT_EQ(udp.dataUp(), 0u);
  for (const std::string &datagram : {fromHex("8060"), fromHex("0001"), fromHex("17fefd")}) {
    udp.SendNow(datagram);
    EXPECT_EQ(nextDatagram(udp), datagram);
    EXPECT_FALSE(udp.wasEncrypted);
  }

  udp.initDTLS(nullptr, nullptr, false, "");
  udp.SendNow("\x16 after a failed set-up");
  udp.SendNow("plain");
  EXPECT_EQ(nextDatagram(udp), "plain");
  udp.deinitDTLS();
  udp.SendNow("\x16");
  EXPECT_EQ(nextDatagram(udp), "\x16");
}

} // namespace
