#include "net/socket_address.h"

#include "net/fixtures.h"
#include "net/url.h"

using namespace Socket;

namespace {

std::string binOf(const std::string &host) { return numericAddress(host).binForm(); }

TEST(SocketAddress, HasACompressedAndAFixedText) {
  const struct {
    const char *given, *host, *fixed;
  } cases[] = {{"192.0.2.1", "192.0.2.1", "192.0.2.1"},
               {"::ffff:192.0.2.1", "::ffff:192.0.2.1", "192.0.2.1"},
               {"::", "::", "::"},
               {"::a", "::a", "::a"},
               {"::1:2", "::1:2", "0000:0000:0000:0000:0000:0000:0001:0002"},
               {"fe80:0:0:0:0:0:0:0", "fe80::", "fe80:0000:0000:0000:0000:0000:0000:0000"},
               {"1:0:0:1:0:0:1:1", "1::1:0:0:1:1", "0001:0000:0000:0001:0000:0000:0001:0001"},
               {"100:0:1:1:1:1:1:1", "100:0:1:1:1:1:1:1", "0100:0000:0001:0001:0001:0001:0001:0001"}};
  for (const auto &[given, host, fixed] : cases) {
    EXPECT_EQ(numericAddress(given).host(), host);
    std::string text;
    hostBytesToStr(binOf(given).data(), 16, text);
    EXPECT_EQ(text, fixed);
  }
  EXPECT_EQ(Address(HTTP::URL("rtsp://[::1]")).toString(), "[::1]:554");
  EXPECT_EQ(Address().toString(), "unset address");
  Address unset, reserved;
  reserved.reserve();
  EXPECT_FALSE(unset || std::as_const(unset));
  EXPECT_TRUE(reserved && std::as_const(reserved));
}

TEST(SocketAddress, RangesMatchOnlyWhatTheyCover) {
  const struct {
    const char *address, *range;
    bool inside;
  } cases[] = {{"10.1.2.3", "10.0.0.0/8", true},
               {"11.1.2.3", "10.0.0.0/8", false},
               {"10.1.2.3", "10.0.0.0", false},
               {"10.1.2.3", "10.0.0.0/0", false},
               {"10.1.2.3", "10.0.0.0/100", false},
               {"10.1.2.3", "10.1.2.3/33", true},
               {"10.0.0.127", "10.0.0.0/25", true},
               {"10.0.0.128", "10.0.0.0/25", false},
               {"10.1.2.3", "::ffff:10.0.0.0/104", true},
               {"11.1.2.3", "::ffff:10.0.0.0/8", false},
               {"2001:db8::5", "2001:db8::/32", true},
               {"::1", "0.0.0.0/1", false},
               {"10.1.2.3", "/8", false},
               {"127.0.0.1", "localhost", true}};
  for (const auto &[address, range, inside] : cases)
    EXPECT_EQ(isBinAddress(binOf(address), range), inside) << address << " in " << range;
  EXPECT_FALSE(isBinAddress("", "::"));
  EXPECT_FALSE(isBinAddress(getBinForms("10.0.0.1"), "10.0.0.1"));
  EXPECT_EQ(getBinForms("10.0.0.0/8"), binOf("10.0.0.0") + char(104));
  EXPECT_EQ(getBinForms(""), std::string(17, '\0'));
}

TEST(SocketAddress, MappedAndPlainFormsAreOneEndpointButTwoValues) {
  const auto both = getAddrs("::ffff:127.0.0.1", 80, AF_UNSPEC, true);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].toString() + " " + both[1].toString(), "[::ffff:127.0.0.1]:80 127.0.0.1:80");
  EXPECT_TRUE(compareAddress(both[0], both[1]));
  EXPECT_FALSE(compareAddress(both[0], numericAddress("127.0.0.1", 81)));
  EXPECT_TRUE(both[1] < both[0]);
  EXPECT_TRUE(getAddrs("127.0.0.1", 80, AF_INET6).at(0) == both[1]);
  EXPECT_FALSE(Address() == Address());
}

TEST(SocketAddress, KnowsTheMachinesOwnAddresses) {
  Testing::enterPrivateNetwork();
  EXPECT_TRUE(isLocal(Testing::kPrivateAddress));
  EXPECT_TRUE(isLocal("::ffff:127.0.0.1"));
  EXPECT_FALSE(isLocal("192.0.2.2"));
  EXPECT_TRUE(isLocalhost("localhost"));
  EXPECT_FALSE(isLocalhost("192.0.2.2"));
  EXPECT_EQ(resolveHostToBestExternalAddrGuess("localhost", AF_UNSPEC, "127.0.0.1"), "127.0.0.1");
}

} // namespace
