#include "lmr_network_source.h"
#include "probe.h"
#include "support/network.h"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netdb.h>

namespace Testing {
namespace {

using namespace std::chrono;

constexpr uint16_t kPort = 80;
constexpr const char *kSilentHost = "192.0.2.9";

sockaddr_in addressOf(const char *host) { return {AF_INET, htons(kPort), {inet_addr(host)}}; }

struct Probe : testing::Test {
  void SetUp() override {
    enterPrivateNetwork();
    // With its hardware address known, nothing ever reports the host as unreachable.
    outputOf({"ip", "neighbour", "add", kSilentHost, "lladdr", "02:00:00:00:00:09", "dev", "lan0"});
    listener.reset(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = addressOf("127.0.0.1");
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 8), 0);
  }

  Util::UniqueFd listener;
};

TEST_F(Probe, TellsAnOpenPortFromEverythingElse) {
  const size_t descriptors = descriptorCount();
  EXPECT_EQ(lmr_ns_probe_tcp("localhost", kPort, 0), 0);
  for (const int port : {kPort + 1, 0, -1, 65536 + kPort})
    EXPECT_EQ(lmr_ns_probe_tcp("127.0.0.1", port, 0), -1) << port;
  for (const char *host : {"", "no..name", static_cast<const char *>(nullptr)})
    EXPECT_EQ(lmr_ns_probe_tcp(host, kPort, 0), -1);
  EXPECT_EQ(descriptorCount(), descriptors);
}

TEST_F(Probe, LooksPastSilentAndRefusingAddresses) {
  sockaddr_in hosts[] = {addressOf(kSilentHost), addressOf("127.0.0.2"), addressOf("127.0.0.1")};
  addrinfo list[3];
  for (int index = 0; index < 3; ++index)
    list[index] = {.ai_family = AF_INET,
                   .ai_socktype = SOCK_STREAM,
                   .ai_addrlen = sizeof(sockaddr_in),
                   .ai_addr = reinterpret_cast<sockaddr *>(&hosts[index]),
                   .ai_next = index < 2 ? &list[index + 1] : nullptr};
  EXPECT_TRUE(lmr::anyAccepts(list, kPatience));
}

TEST_F(Probe, SignalsDoNotCutTheWaitShort) {
  std::signal(SIGALRM, [](int) {});
  ::ualarm(5000, 5000);
  const auto begun = steady_clock::now();
  EXPECT_EQ(lmr_ns_probe_tcp(kSilentHost, kPort, 200), -1);
  EXPECT_GE(steady_clock::now() - begun, milliseconds(200));
  ::ualarm(0, 0);
}

} // namespace
} // namespace Testing
