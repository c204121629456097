#include "ssdp/ssdp.h"

#include "renderer/fakes.h"
#include "ssdp/messages.h"
#include "support/files.h"
#include "support/scripted_server.h"

#include <deque>
#include <gmock/gmock.h>

namespace Renda::ssdp {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using Testing::waitUntil;

const std::string kBase = "http://192.0.2.1:8200", kUDN = "uuid:1";
const std::string kDevice = "urn:schemas-upnp-org:device:MediaRenderer:1";

std::string serviceType(const std::string &name) { return "urn:schemas-upnp-org:service:" + name + ":1"; }
std::string search(const std::string &lines) {
  return "M-SEARCH * HTTP/1.1\r\nMan: \"SSDP:discover\"\r\n" + lines + "\r\n\r\n";
}

/// Delivers `incoming`, and after that `endless` (or, without one, time-outs) for ever.
class ScriptedConn : public packetConn {
public:
  std::deque<std::string> incoming;
  std::optional<Result<std::string>> endless;
  std::atomic<int> reads = 0;

  std::vector<std::string> sent() {
    const std::lock_guard lock(mutex_);
    return sent_;
  }

  void Close() override { closed_.request_stop(); }
  Result<std::optional<Received>> ReadFromUDP(std::span<char> buffer) override {
    ++reads;
    if (incoming.empty() && !endless) {
      RunContext{closed_.get_token()}.sleepUntil(deadline_);
      return {std::nullopt};
    }
    if (incoming.empty()) {
      if (endless->error) return endless->error;
      incoming.push_back(endless->value);
    }
    const size_t count = incoming.front().copy(buffer.data(), buffer.size());
    incoming.pop_front();
    return {Received{count, {}}};
  }
  Error SetDeadline(Clock::time_point deadline) override {
    deadline_ = deadline;
    return {};
  }
  Error SetReadBuffer(int) override { return Error("refused"); }
  Error Write(std::string_view bytes) override {
    const std::lock_guard lock(mutex_);
    sent_.emplace_back(bytes);
    return {};
  }
  Error WriteToUDP(std::string_view bytes, const sockaddr_in &) override { return Write(bytes); }

private:
  std::stop_source closed_;
  Clock::time_point deadline_;
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

class Ssdp : public testing::Test {
protected:
  Ssdp() {
    listenMulticast = [this] { return OpenedConn(conn); };
    searchReadDeadline = 1h;
  }
  static std::jthread start(decltype(&Announce) operation) {
    return std::jthread([=](std::stop_token stop) { operation({stop}, kBase, kUDN, "Server/1"); });
  }
  std::vector<std::string> sentValues(const char *header) {
    std::vector<std::string> values;
    for (const std::string &message : conn->sent()) values.push_back(Testing::headerOf(message, header));
    return values;
  }

  Testing::CapturedLog logged;
  std::shared_ptr<ScriptedConn> conn = std::make_shared<ScriptedConn>();
};

TEST_F(Ssdp, OnlyWellFormedSearchesForThisDeviceAreAccepted) {
  const std::pair<std::string, int> cases[] = {
      {search("ST: ssdp:all"), 1},
      {search("MX: 3\r\n st :  " + kUDN + " \r\nST: other"), 3},
      {search("MX: 120\r\nST: " + kDevice), 5},
      {search("MX: 0\r\nST: upnp:rootdevice"), 1},
      {search("MX: 2s\r\nST: " + serviceType("AVTransport")), 1},
      {search("ST: SSDP:ALL"), 0},
      {search("ST: urn:schemas-upnp-org:device:MediaServer:1"), 0},
      {search("MX: 1"), 0},
      {"M-SEARCH * HTTP/1.0\r\nMAN: \"ssdp:discover\"\r\nST: ssdp:all\r\n\r\n", 0},
      {"M-SEARCH * HTTP/1.1\r\nMAN: ssdp:discover\r\nST: ssdp:all\r\n\r\n", 0},
      {"M-SEARCH * HTTP/1.1\nMAN: \"ssdp:discover\"\nST: ssdp:all\n\n", 0}};
  for (const auto &[datagram, mx] : cases)
    EXPECT_EQ(parseMSearch(datagram, kUDN).value_or(Search{}).mx, mx) << datagram;
}

TEST_F(Ssdp, AnnouncesRepeatedlyAndTakesItsLeave) {
  announceInterval = 1ms;
  dialAnnounce = [&](std::optional<in_addr> local) {
    EXPECT_EQ(local.value().s_addr, htonl(0xC0000201));
    return OpenedConn(conn);
  };
  {
    const auto task = start(Announce);
    ASSERT_TRUE(waitUntil([&] { return conn->sent().size() >= 12; }));
  }
  const std::string head = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n";
  EXPECT_EQ(conn->sent().front(), head + "CACHE-CONTROL: max-age=1800\r\nLOCATION: " + kBase + "/device.xml\r\nNT: " +
                                      kDevice + "\r\nNTS: ssdp:alive\r\nSERVER: Server/1\r\nUSN: uuid:1::" + kDevice +
                                      "\r\nBOOTID.UPNP.ORG: 1\r\nCONFIGID.UPNP.ORG: 1\r\n\r\n");
  EXPECT_EQ(conn->sent().back(), head + "NT: uuid:1\r\nNTS: ssdp:byebye\r\nUSN: uuid:1\r\n\r\n");
  const auto targets = sentValues("NT");
  EXPECT_THAT(std::vector(targets.end() - 6, targets.end()),
              testing::ElementsAre(kDevice, serviceType("AVTransport"), serviceType("RenderingControl"),
                                   serviceType("ConnectionManager"), "upnp:rootdevice", kUDN));
  EXPECT_EQ(std::ranges::count(sentValues("NTS"), "ssdp:byebye"), 6);
}

TEST_F(Ssdp, RepliesComeAfterTheirOwnDelaysWhateverJunkArrives) {
  randomDelay = [](int mx) { return mx == 5 ? 1h : 10ms; };
  conn->incoming = {"", Testing::randomBytes(20000), search("MX: 5\r\nST: " + kDevice), search("ST: ssdp:all"),
                    search("ST: " + kUDN)};
  {
    const auto task = start(SearchResponder);
    ASSERT_TRUE(waitUntil([&] { return conn->sent().size() >= 7; }));
  }
  EXPECT_THAT(sentValues("ST"),
              testing::ElementsAre("upnp:rootdevice", kUDN, kDevice, serviceType("AVTransport"),
                                   serviceType("RenderingControl"), serviceType("ConnectionManager"), kUDN));
  EXPECT_EQ(
      buildSearchResponse(kBase, "Server/1", "st", "usn", 1257894000),
      "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nDATE: Tue, 10 Nov 2009 23:00:00 GMT\r\nEXT:\r\nLOCATION: " +
          kBase +
          "/device.xml\r\nSERVER: Server/1\r\nST: st\r\nUSN: usn\r\nBOOTID.UPNP.ORG: 1\r\nCONFIGID.UPNP.ORG: "
          "1\r\n\r\n");
}

TEST_F(Ssdp, AFloodIsCappedAndDoesNotKeepTheResponderAlive) {
  std::atomic<int> dropped = 0;
  randomDelay = [](int) { return 1h; };
  onDroppedSearch = [&] { ++dropped; };
  conn->incoming.assign(33, search("ST: ssdp:all"));
  conn->endless = std::string("noise");
  {
    const auto task = start(SearchResponder);
    ASSERT_TRUE(waitUntil([&] { return conn->reads > 40; }));
  }
  EXPECT_EQ(dropped, 1);
  EXPECT_THAT(conn->sent(), testing::IsEmpty());
  EXPECT_THAT(logged.text(), HasSubstr("[WARN] dropping SSDP search response: responder limit reached"));
}

TEST_F(Ssdp, SocketFailuresAreLoggedAndALastingOneDoesNotSpin) {
  conn->endless = Error("down");
  const Clock::time_point begin = Clock::now();
  {
    const auto task = start(SearchResponder);
    ASSERT_TRUE(waitUntil([&] { return conn->reads > 2; }));
  }
  EXPECT_LE(conn->reads, 2 + (Clock::now() - begin) / 50ms);
  EXPECT_THAT(logged.text(), HasSubstr("[WARN] set SSDP read buffer: refused"));

  dialAnnounce = [](auto) { return Error("not ours"); };
  listenMulticast = [] { return Error("no route"); };
  Announce({}, kBase, kUDN, "");
  SearchResponder({}, kBase, kUDN, "");
  EXPECT_THAT(logged.text(), HasSubstr("[ERROR] SSDP announce socket: not ours"));
  EXPECT_THAT(logged.text(), HasSubstr("[ERROR] listen SSDP multicast: no route"));
}

} // namespace
} // namespace Renda::ssdp
