// HTTP(S) resources and S3 objects as sources: a HEAD, then one GET that runs until a seek leaves it behind.
#include "base/environment.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/downloader.h"
#include "net/source.h"

#include <algorithm>

namespace HTTP {
namespace {

/// Up to here, reading past unwanted bytes is cheaper than a new connection.
constexpr uint64_t kShortSeek = 2 << 20;
/// Smaller reads are served from a larger one, to save system calls.
constexpr size_t kDirectRead = 32 << 10;

class HttpSource : public Source {
public:
  HttpSource(const URL &opened, const std::string &userAgent) : url(opened) {
    if (url.protocol.starts_with("s3+") && !signRequests()) return;
    client.deliverErrorBodies = false;
    client.getSocket().Received().splitter.clear();
    if (!userAgent.empty()) client.setHeader("User-Agent", userAgent);
    const bool described = describe();
    startReading();
    // When HEAD was refused, only the answer to the GET can tell whether there is anything to read.
    const bool undecided = !described && client.getSocket();
    while (undecided && !transferOver && !arrived && !client.isOk()) step({});
    if (!error.empty() || (!client.getSocket() && !client.isOk()))
      fail("Could not open '%s': %s", url.getLogUrl().c_str(), status().c_str());
  }

  size_t read(std::span<char> destination) override {
    if (position >= arrived) {
      const bool direct = position == arrived && destination.size() >= kDirectRead;
      if (const size_t count = step(direct ? destination : std::span<char>())) {
        position += count;
        return count;
      }
    }
    if (position >= arrived) return 0;
    const size_t count = recent.copy(destination.data(), destination.size(), position - recentStart());
    position += count;
    return count;
  }

  bool seek(uint64_t target) override {
    position = seekTarget = target;
    const bool held = target >= recentStart() && target < arrived;
    const bool soon = target >= arrived && target - arrived <= kShortSeek && !transferOver;
    return held || soon || target >= size || requestFrom(target);
  }

  bool seekRange(uint64_t target, uint64_t length) override {
    if (!length || target >= size || (target == arrived && !transferOver)) return seek(target);
    position = seekTarget = target;
    return requestFrom(target, target + std::min(length, size - target));
  }

  bool ended() const override {
    if (position < arrived) return false;
    return !error.empty() || (seekable ? position >= size : transferOver);
  }
  uint64_t reportedPosition() const override { return seekTarget; }
  bool setsOwnPace() const override { return true; }
  std::string host() const override { return client.getSocket().getHost(); }
  std::string binHost() const override { return client.getSocket().getBinHost(); }

private:
  /// Turns `url` into the plain one, and has each request to its host signed as it is made.
  bool signRequests() {
    URL account = url;
    if (account.user.empty() || account.pass.empty()) {
      for (const auto &[field, variable] :
           {std::pair(&account.user, "S3_ACCESS_KEY_ID"), std::pair(&account.pass, "S3_SECRET_ACCESS_KEY")}) {
        const auto value = Util::getEnv(variable);
        if (!value) {
          fail("error s3 uri without credentials. Consider setting %s env var", variable);
          return false;
        }
        *field = *value;
      }
    }
    url = injectHeaders(account, "", client);
    client.beforeRequest = [this, account, store = url](const URL &target, const std::string &method) mutable {
      if (!sharesCredentials(store, target)) return;
      account.path = target.path;
      account.args = target.args;
      injectHeaders(account, method, client);
    };
    return true;
  }

  /// Asks for the size, and whether there are ranges.
  bool describe() {
    if (!client.head(url) || !client.isOk()) {
      VESK_LOG(Fail, "Error getting URI info for '%s': %u %s", url.getLogUrl().c_str(), client.getStatusCode(),
               client.getStatusText().c_str());
      client.getSocket().close(0);
      return false;
    }
    ranges = client.acceptsRanges();
    if (const int64_t length = client.getHTTP().length)
      size = length;
    else if (!client.getHeader("Content-Length").empty())
      client.getSocket().close(0);
    seekable = ranges && size != URIReader::kUnknownSize;
    url = client.lastURL();
    return true;
  }

  void startReading() {
    VESK_LOG(Medium, "URI get %s range request: %s, totalsize: %" PRIu64, ranges ? "with" : "without",
             url.getLogUrl().c_str(), size);
    if (!(ranges ? client.getRangeNonBlocking(url, 0, 0) : client.getNonBlocking(url)))
      fail("error loading url: %s", url.getLogUrl().c_str());
  }

  /// An `end` of 0 is that of the resource.
  bool requestFrom(uint64_t offset, uint64_t end = 0) {
    recent.clear();
    arrived = requested = offset;
    transferOver = !client.getRangeNonBlocking(url, offset, end);
    if (transferOver) fail("Error making range request");
    return !transferOver;
  }

  /// One step of the transfer. Gives the number of bytes that arrived at the start of `landing`; others go to `recent`.
  size_t step(std::span<char> landing) {
    if (transferOver && !resume()) return 0;
    size_t landed = 0;
    const uint64_t before = client.getSocket().dataDown();
    const auto take = [&](const char *data, size_t length) {
      arrived += length;
      landed = data == landing.data() ? length : 0;
      recent.assign(data, length - landed);
    };
    transferOver = client.continueNonBlocking(nullptr, std::ref(take), landing);
    if (transferOver)
      checkOutcome();
    else if (client.getSocket().dataDown() == before)
      client.waitForData();
    return landed;
  }

  /// Reading may go on past a bounded range, and a seek forgives a failure.
  bool resume() { return seekable && requestFrom(position); }

  void checkOutcome() {
    if (client.getStatusCode() >= 400) {
      VESK_LOG(Warn, "Received error response code %u (%s)", client.getStatusCode(), client.getStatusText().c_str());
      client.getSocket().close(0);
    }
    const bool isShort = size != URIReader::kUnknownSize && arrived < size;
    const bool cut = isShort && (seekable ? arrived == requested : client.getHTTP().runsUntilClose());
    if (!client.completed() || !client.isOk() || cut) error = status();
  }

  /// What went wrong, as far as the client knows.
  std::string status() const {
    if (client.getStatusCode() >= 300) return std::to_string(client.getStatusCode()) + " " + client.getStatusText();
    const std::string reason = client.getSocket().getError();
    return reason.empty() ? "the transfer broke off" : reason;
  }

  uint64_t recentStart() const { return arrived - recent.size(); }

  Downloader client;
  URL url;
  bool ranges = false;
  bool transferOver = false;
  uint64_t seekTarget = 0;
  /// Where the running request began, and the offset of the next byte that it will bring.
  uint64_t requested = 0;
  uint64_t arrived = 0;
  /// The bytes just before `arrived`.
  std::string recent;
};

} // namespace

std::unique_ptr<Source> openHttpSource(const URL &url, const std::string &userAgent) {
  return std::make_unique<HttpSource>(url, userAgent);
}

} // namespace HTTP
