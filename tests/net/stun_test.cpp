/*
 * Builds, parses and renders STUN messages and compares them with published samples and with
 * damaged ones. A message is a 20-byte header followed by attributes padded to four bytes, and the
 * header's length field has to follow every addition. Integrity and fingerprint cover what stands
 * before them, so the order of the add calls decides the result. A packet either owns its bytes or
 * is a view of someone else's, and a view can be changed in place but not extended.
 */
#include "net/stun.h"

#include "net/socket_address.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace {

using Testing::fromHex;
using Testing::toHex;

// The sample messages of RFC 5769, and the password that they are signed with.
const char *const kPassword = "VOgYmcXo6WrTqBz/QlBxDz";
const std::string kCookieAndId = "2112a442 b7e7a701 bc34d686 fa87dfae";
const std::string kSoftware = "8022000b 74657374 20766563 746f7220";
// The length field 0x58 is 88, the attributes without the header: 20 + 8 + 12 + 16 + 24 + 8.
const std::string kRequest = "00010058" + kCookieAndId +
                             "80220010 5354554e 20746573 7420636c 69656e74 00240004 6e0001ff 80290008 932ff9b1 51263b36"
                             "00060009 6576746a 3a683676 59202020 00080014 9aeaa70c bfd8cb56 781ef2b5 b2d3f249 c1b571a2"
                             "80280004 e57a3bcf";
const std::string kResponse4 = "0101003c" + kCookieAndId + kSoftware +
                               "00200008 0001a147 e112a643 00080014 2b91f599 fd9e90c3 8c7489f9 2af9ba53 f06be7d7"
                               "80280004 c07d4c96";
const std::string kResponse6 = "01010048" + kCookieAndId + kSoftware +
                               "00200014 0002a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9"
                               "00080014 a382954e 4be67bf1 1784c97c 8292c275 bfe3ed41 80280004 c8fb0b4c";

TEST(Stun, BuildsTheSampleResponses) {
  const std::string request = fromHex(kRequest);
  for (const auto &[host, expected] : {std::pair{"192.0.2.1", kResponse4},
                                       {"::ffff:192.0.2.1", kResponse4},
                                       {"2001:db8:1234:5678:11:2233:4455:6677", kResponse6}}) {
    STUN::Packet response(STUN::BindSuccess);
    response.copyTID({request.data(), request.size()});
    // Appended raw because the sample pads its 11-byte text with a space, 0x20, and the integrity
    // digest covers the padding as well.
    response.data.append(fromHex(kSoftware));
    response.addXorMappedAddress(Socket::resolve(host, 32853, AF_UNSPEC, SOCK_DGRAM, 0).addresses.at(0));
    // Has to come after the address and before the fingerprint, which is computed over the digest
    // too.
    response.addIntegrity(kPassword);
    response.addFingerprint();
    EXPECT_EQ(toHex(response.data.view()), toHex(fromHex(expected))) << host;
  }
}

TEST(Stun, RendersSoundAndBrokenMessages) {
  // Rendering takes no password. It tries the part of the username after the colon as the key:
  // "h6vY" is not what the request was signed with, hence BAD there, and the responses have no
  // username to try.
  const std::string signedEnd = " <MsgIntegrity (unknown validity)> <Fingerprint ok>";
  const std::pair<std::string, std::string> cases[] = {
      {kRequest, "BIND REQ <Attr 32802 (16b)> <Priority 1845494271> <Attr 32809 (8b)> <Username 'evtj:h6vY'> "
                 "<MsgIntegrity BAD> <Fingerprint ok>"},
      {kResponse4, "BIND OK <Attr 32802 (11b)> <XorMappedAddr 192.0.2.1:32853>" + signedEnd},
      {kResponse6,
       "BIND OK <Attr 32802 (11b)> <XorMappedAddr [2001:db8:1234:5678:11:2233:4455:6677]:32853>" + signedEnd},
      {"0011001c" + kCookieAndId + "802a0008 ffffffff ffffffff c0570004 0001000a 80280004 00000000",
       "BIND IND <IceControlling 18446744073709551615> <GoogleNetinfo ID=1 cost=10> <Fingerprint BAD>"},
      {"01110000" + kCookieAndId + "00200000 00240001 01",
       "BIND ERR [size 29 != 20] <XorMappedAddr (invalid length)> <Priority (invalid length)>"},
      {"00020008" + kCookieAndId + "00060005 61626364", ""},
      {"00020000" + kCookieAndId, "UNKNOWN"},
      {"00010000 00000007 00000000 00000000 00000000", "Packet invalid: bad cookie 7"},
      {"000100", "Packet invalid: length 3 < 20"}};
  for (const auto &[hex, text] : cases) {
    const std::string bytes = fromHex(hex);
    const STUN::Packet packet(bytes.data(), bytes.size());
    EXPECT_EQ(packet.toString(), text);
    // Only a short header or a wrong cookie makes a packet false. A wrong length field or a cut
    // attribute does not.
    EXPECT_EQ(static_cast<bool>(packet), !text.starts_with("Packet invalid")) << text;
  }
}

TEST(Stun, FindsWhatItWroteUpToAnAttributeThatIsCutShort) {
  STUN::Packet packet(STUN::BindRequest);
  packet.genTID();
  packet.addUsername("me:key");
  packet.addIntegrity("key");
  // Comes after the digest, which must still check out: the length that was signed ends with the
  // integrity attribute, not with the message.
  packet.addUseCandidate();
  EXPECT_NE(packet.data.view().substr(8, 12), std::string(12, '\0'));
  EXPECT_EQ(packet.toString(), "BIND REQ <Username 'me:key'> <MsgIntegrity ok> <Attr 37 (0b)>");
  EXPECT_TRUE(packet.hasAttribute(STUN::UseCandidate));

  // Cuts the 4 bytes of the last attribute and 1 of the digest. The username before the damage is
  // still found, the integrity is not.
  packet.data.truncate(packet.data.size() - 5);
  EXPECT_EQ(packet.getAttributeByType(STUN::Username), "me:key");
  EXPECT_FALSE(packet.hasAttribute(STUN::MessageIntegrity));
}

TEST(Stun, WritersThatCannotAppendChangeNothing) {
  std::string bytes = fromHex(kRequest);
  // `view` and `stub` share the same memory, so the type set through one shows in the other. With
  // 19 bytes, `stub` is one short of a header.
  STUN::Packet view(bytes.data(), bytes.size()), stub(bytes.data(), 19), owned(STUN::BindRequest);
  view.addFingerprint();
  stub.genTID();
  stub.addIntegrity("key");
  EXPECT_EQ(view.data.view(), fromHex(kRequest));
  view.setType(STUN::BindError);
  EXPECT_EQ(stub.getType(), STUN::BindError);

  // The length itself fits in 16 bits, but with padding and its own header the attribute takes
  // 65540 bytes, more than the message length can express.
  owned.addUsername(std::string(65533, 'x'));
  owned.addXorMappedAddress({});
  EXPECT_EQ(owned.toString(), "BIND REQ");
}

} // namespace
