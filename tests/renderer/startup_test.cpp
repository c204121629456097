#include "app/run.h"
#include "renderer/fakes.h"
#include "support/network.h"

#include <csignal>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace Renda {
namespace {

using namespace Testing;
using testing::MatchesRegex;
using testing::StartsWith;

TEST(Config, MalformedValuesLeaveTheDefaults) {
  const std::pair<const char *, int> ports[] = {{"65535", 65535}, {"+80", 80},     {"0", 8200}, {"-1", 8200},
                                                {"65536", 8200},  {" 8080", 8200}, {"", 8200}};
  for (const auto &[text, port] : ports) {
    ::setenv("DMR_HTTP_PORT", text, 1);
    EXPECT_EQ(config::Load().HTTPPort, port) << text;
  }
  for (const auto &[text, allowed] : {std::pair{"no", true}, {"0", false}, {"F", false}, {"fALSE", true}}) {
    ::setenv("DMR_ALLOW_PREEMPT", text, 1);
    EXPECT_EQ(config::Load().AllowSessionPreempt, allowed) << text;
  }
  ::unsetenv("HOME");
  EXPECT_EQ(config::Load().UUIDPath, ".local/renda/dmr_uuid.txt");
}

TEST(Identity, AnyAcceptedFormIsKeptAndLeftUntouched) {
  const TempDir folder;
  const std::string id = "ABCDEF01-2345-6789-abcd-ef0123456789";
  for (const std::string &content :
       {" \nuuid:" + id + "\n", "{" + id + "}", "URN:uuid:" + id, std::string("abcdef0123456789ABCDEF0123456789")}) {
    writeFile(folder / "id", content);
    EXPECT_EQ(uuid::LoadOrCreate(folder / "id").value, "uuid:abcdef01-2345-6789-abcd-ef0123456789");
    EXPECT_EQ(readFile(folder / "id"), content);
  }
}

TEST(Identity, AnUnusableFileIsReplacedOnceByARandomOne) {
  const TempDir folder;
  const std::string path = folder / "a/b/id";
  ::umask(077);
  std::set<std::string> seen = {uuid::LoadOrCreate(path).value};
  for (const char *content : {"", "UUID:abcdef01-2345-6789-abcd-ef0123456789", "abcdef01-2345-6789-abcd-ef012345678g",
                              "{0199FFD9-6856-74cc-a2f2-4c74af0161b1}"}) {
    writeFile(path, content);
    const std::string udn = uuid::LoadOrCreate(path).value;
    EXPECT_THAT(udn, MatchesRegex("uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_TRUE(seen.insert(udn).second);
    EXPECT_EQ(readFile(path), udn + "\n");
    EXPECT_EQ(uuid::LoadOrCreate(path).value, udn);
  }
  EXPECT_THAT(outputOf({"ls", "-Al", folder / "a/b"}), MatchesRegex("[^\n]*\n-rw-r--r--[^\n]* id\n"));
  EXPECT_THAT(uuid::LoadOrCreate(folder / "a").error.message(), StartsWith("reading UUID file: "));
  EXPECT_THAT(uuid::LoadOrCreate("/proc/id").error.message(), StartsWith("creating temporary UUID file: "));
}

TEST(AdvertisedAddress, FollowsTheMulticastRouteThenTheFirstUsableInterface) {
  enterPrivateNetwork();
  const std::pair<const char *, const char *> steps[] = {
      {"address add 198.51.100.1/24 dev lan1\nroute add 239.0.0.0/8 dev lan1\n", "198.51.100.1"},
      {"route del 239.0.0.0/8\n", kPrivateAddress},
      {"route del default\naddress flush dev lan1\naddress add 169.254.1.1/16 dev lan1\n", kPrivateAddress},
      {"link set lan0 down\n", ""}};
  for (const auto &[change, address] : steps) {
    outputOf({"ip", "-batch", "-"}, {.input = change});
    EXPECT_EQ(netutil::FirstUsableIPv4().value, address) << change;
  }
  EXPECT_EQ(netutil::FirstUsableIPv4().error.message(), "no IPv4 found");
}

class NetworkSide : public testing::Test {
protected:
  /// Ends a little after its context, as a goodbye does.
  void discover(const RunContext &ctx, const std::string &base, const std::string &udn, const std::string &name) {
    ctx.sleepUntil(Clock::now() + kPatience);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    announced = base + " " + udn + " " + name;
  }

  CapturedLog logged;
  std::string announced;
  config::Config cfg{.HTTPPort = 0, .AdvertiseIP = "::ffff:192.168.1.5"};
  serverDeps deps{.uuidLoader = [](auto &) { return std::string("uuid:1"); },
                  .resolveIP = [] { return Error("no IPv4 found"); },
                  .announce = std::bind_front(&NetworkSide::discover, this),
                  .search = [](auto &...) {}};
};

TEST_F(NetworkSide, ASignalDuringTheStartEndsTheRunAfterTheGoodbye) {
  deps.uuidLoader = [](auto &) {
    std::raise(SIGINT);
    return std::string("uuid:1");
  };
  EXPECT_FALSE(runServerWithRuntime({}, cfg, deps));
  EXPECT_THAT(announced, MatchesRegex("http://192.168.1.5:[1-9][0-9]+ uuid:1 Renda-DMR/1.1"));
  EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL);
}

TEST_F(NetworkSide, AFailedStartAnnouncesNothing) {
  const auto taken = netutil::listenTCP(0);
  cfg.HTTPPort = netutil::localPort(taken.value.get());
  const std::pair<const char *, const char *> cases[] = {
      {"192.168.1.5 ", "DMR_ADVERTISE_IP must be an IPv4 address: \"192.168.1.5 \""},
      {"fe80::1", "DMR_ADVERTISE_IP must be an IPv4 address: \"fe80::1\""},
      {"", "no IPv4 found"},
      {"192.168.1.5", "listen: Address already in use"}};
  for (const auto &[address, message] : cases) {
    cfg.AdvertiseIP = address;
    EXPECT_EQ(runServerWithRuntime({}, cfg, deps).message(), message);
  }
  EXPECT_EQ(announced, "");
  EXPECT_THAT(logged.text(), testing::HasSubstr("[ERROR] no IPv4: no IPv4 found"));
}

} // namespace
} // namespace Renda
