// The HTTP/1.1 client: one request at a time over a connection that it keeps, with retries, redirects,
// authentication from the URL, one cookie, and the proxy that `http_proxy` names for plain HTTP.
//
// A result of true means that a final response arrived, whatever its status. Every wait ends when the thread is
// stopped. A progress, body or completion callback may start another transfer on its client, or destroy it.
#pragma once

#include "base/data_callback.h"
#include "net/http_parser.h"
#include "net/socket.h"
#include "net/url.h"

#include <optional>

namespace Event {
class Loop;
}

namespace HTTP {

/// Whether a secret meant for `owner` may go to `target`: the same host, and no step down from TLS.
bool sharesCredentials(const URL &owner, const URL &target);

class Downloader {
public:
  /// Tells how many body bytes a consumer holds. Resuming does not depend on it: the client counts for itself.
  using PositionCallback = std::function<size_t()>;
  /// How many redirects and challenges a request follows unless told otherwise.
  static constexpr uint8_t kDepth = 6;

  /// Called while a transfer waits, and once a second while it runs; false aborts it.
  std::function<bool()> progressCallback;
  /// Called before each request, repeats and redirects included, to set headers that depend on it.
  std::function<void(const URL &url, const std::string &method)> beforeRequest;
  uint32_t retryCount = 5;
  /// A transfer has stalled when it moves no more than 25,600 bytes in this many seconds.
  uint32_t dataTimeout = 5;
  /// Whether the consumer of a GET also gets the body of a final response that is not 2xx.
  bool deliverErrorBodies = true;

  Downloader();
  Downloader(const Downloader &) = delete;
  Downloader &operator=(const Downloader &) = delete;
  ~Downloader();

  /// For every later request. "Authorization" and "Cookie" stay with the first host that they are sent to.
  void setHeader(const std::string &name, const std::string &value) { extraHeaders[name] = {value, std::nullopt}; }
  void clearHeaders() { extraHeaders.clear(); }
  std::string getCookie() const;
  bool isProxied() const { return proxied; }
  /// Works on the caller's connection from now on; null returns to the client's own.
  void setSocket(Socket::Connection *connection) { externalConn = connection; }
  Socket::Connection &getSocket() { return externalConn ? *externalConn : conn; }
  const Socket::Connection &getSocket() const { return externalConn ? *externalConn : conn; }
  /// Gives up the transfer, the client's own connection and the extra headers.
  void clean();

  /// The last response.
  std::string &data() { return parser.body; }
  const std::string &const_data() const { return parser.body; }
  uint32_t getStatusCode() const;
  /// After a failure to connect, the reason for that.
  const std::string &getStatusText() const { return parser.method; }
  bool isOk() const { return getStatusCode() / 100 == 2; }
  std::string getHeader(const std::string &name) const { return parser.GetHeader(name); }
  /// Whether it announces that the server answers range requests.
  bool acceptsRanges() const;
  Parser &getHTTP() { return parser; }
  /// After redirects, where they led.
  const URL &lastURL() const { return currentUrl; }

  bool head(const URL &url, uint8_t depth = kDepth);

  /// Each byte of the final response's body reaches the consumer once, however often the connection is lost.
  /// Without a consumer (an empty `body`, or the default callback) it collects in `data()`.
  bool get(const URL &url, const PositionCallback &position, const BodyCallback &body,
           const std::string &method = "GET", uint8_t depth = kDepth);
  bool get(const URL &url, const std::string &method = "GET", uint8_t depth = kDepth,
           Util::DataCallback &callback = Util::defaultDataCallback);
  bool get(const std::string &text, Util::DataCallback &callback = Util::defaultDataCallback);
  /// The bytes from `start` up to, not including, `end`; an `end` of 0 is the end of the resource.
  bool getRange(const URL &url, uint64_t start, uint64_t end, Util::DataCallback &callback = Util::defaultDataCallback);

  /// These start a GET for `continueNonBlocking`; false only when the URL is refused.
  bool getNonBlocking(const URL &url, uint8_t depth = kDepth, const std::string &method = "GET");
  bool getRangeNonBlocking(const URL &url, uint64_t start, uint64_t end);
  /// Handles what has arrived, calling `body` at most once. True when the transfer is over, `completed` or not.
  /// Given a `landing`, body bytes are read from the socket straight into it whenever they can be.
  bool continueNonBlocking(const PositionCallback &position, const BodyCallback &body, std::span<char> landing = {});
  /// Waits, briefly, until the next step has something to do.
  void waitForData() const;
  bool completed() const { return transfer.completed; }

  /// A GET that `loop` drives, and that ends in one of the two calls. The loop must outlive it.
  void getEventLooped(Event::Loop &loop, const URL &url, uint8_t depth, std::function<void()> onSuccess,
                      std::function<void()> onFail, const PositionCallback &position = nullptr,
                      const BodyCallback &body = nullptr);
  void continueEventLooped();
  /// Detaches from that loop.
  void resetEventVars();

  /// Sent again after any redirect. Without `wait`, true means that the body was written.
  bool post(const URL &url, const void *body, size_t length, bool wait = true, uint8_t depth = kDepth);
  bool post(const URL &url, const std::string &body, bool wait = true, uint8_t depth = kDepth) {
    return post(url, body.data(), body.size(), wait, depth);
  }
  /// Asks leave for a chunked PUT on `connection`, where the caller then writes the body and reads the answer.
  /// No redirect is followed.
  bool startPut(const URL &url, Socket::Connection &connection, uint8_t depth = kDepth);

  /// The pieces that requests are made of.
  static bool canRequest(const URL &url);
  /// Connects unless `connection` can be used again, and fills `getHTTP()` with the request.
  void prepareRequest(const URL &url, const std::string &method, Socket::Connection &connection);
  /// Takes the response's cookie; true when it asks for another request.
  bool shouldContinue();
  bool canContinue(const URL &url);

private:
  struct ExtraHeader {
    std::string value;
    /// For a credential, whom it belongs to.
    std::optional<URL> owner;
  };

  /// Notices a transfer that has all but stopped.
  class StallWatch {
  public:
    StallWatch();
    void count(size_t bytes);
    bool stalled(uint32_t timeoutSeconds) const;
    /// True at most once a second.
    bool reportDue();

  private:
    uint64_t markMs;
    uint64_t reportMs;
    size_t sinceMark = 0;
  };

  /// Notices that a callback has moved the client on to something else, or destroyed it.
  class Ticket {
  public:
    explicit Ticket(const Downloader &client) : current(client.generation), issued(*client.generation) {}
    bool destroyed() const { return current.expired(); }
    bool valid() const { return !destroyed() && *current.lock() == issued; }

  private:
    std::weak_ptr<uint64_t> current;
    uint64_t issued;
  };

  /// What becomes of the body of the response being read.
  enum class BodyUse { Undecided, Deliver, Discard, Unusable };

  struct Transfer {
    bool running = false;
    bool completed = false;
    bool ranged = false;
    bool resumable = false;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t delivered = 0;
    uint32_t reconnects = 0;
    uint8_t depth = 0;
    BodyUse bodyUse = BodyUse::Undecided;
    /// Bytes at the start of this response's body that the consumer has, or did not ask for.
    uint64_t unwanted = 0;
  };

  struct Looped {
    Event::Loop *loop = nullptr;
    int socket = -1;
    uint64_t interval = 0;
    std::function<void()> onSuccess;
    std::function<void()> onFail;
    BodyCallback body;
  };

  /// What one step of a GET has read: `count` bytes, whose body bytes are in one of the two places.
  struct Arrival {
    size_t count = 0;
    std::string_view direct;
    std::string gathered;
    bool complete = false;
  };

  /// How a wait stands. After `Abandoned` the client, which a callback may have destroyed, must not be touched.
  enum class Wait { Going, Answered, TimedOut, Lost, Stopped, Aborted, AbortedMidway, Abandoned };
  struct PostTimes;
  static constexpr int64_t kRetryPauseMs = 100;

  void beginOperation();
  void connectTo(const URL &endpoint, bool withTLS, Socket::Connection &connection);
  void addExtraHeaders(const URL &url);
  void sendHead(const URL &url, const std::string &method, size_t announcedLength = 0);
  size_t receiveBuffered();
  bool readResponse(const BodyCallback &callback);
  void releaseConnection();
  Wait checkProgress(size_t arrived);
  bool hasStalled() const;
  Wait awaitResponse(uint64_t *firstByteMicros = nullptr);
  bool asksFollowUp() const;
  std::optional<URL> followUp(const URL &url, uint8_t depth);
  bool concludeHead(const URL &url, uint8_t depth);

  bool startTransfer(const URL &url, const std::string &method, const Transfer &fresh);
  void requestRest(const std::string &method);
  bool reconnect(bool collecting);
  Arrival receive(std::span<char> landing);
  BodyUse judgeResponse();
  std::string_view wantedPart(std::string_view bytes);
  void settleResponse(bool responseComplete);
  void supervise(size_t arrived);
  void giveUp();
  bool runTransfer(const BodyCallback &body);
  void watchSocket();

  bool upload(std::string_view body, const PostTimes &times);
  Wait awaitPostResponse(const char *shown, PostTimes &times);

  Parser parser;
  Socket::Connection conn;
  Socket::Connection *externalConn = nullptr;
  std::string connectedHost;
  uint16_t connectedPort = 0;
  bool connIsTLS = false;
  bool blockingConnect = false;
  /// The connection still owes us an answer, so it cannot carry another request.
  bool answerPending = false;

  bool proxied = false;
  URL proxyUrl;
  URL currentUrl;
  std::map<std::string, ExtraHeader> extraHeaders;
  std::string wwwAuthenticate;
  std::string proxyAuthenticate;

  Transfer transfer;
  StallWatch stallWatch;
  Looped looped;
  /// Where body bytes land when the caller offers no place.
  std::shared_ptr<char[]> block;
  std::shared_ptr<uint64_t> generation = std::make_shared<uint64_t>(0);
};

} // namespace HTTP
